import { useSyncExternalStore } from "react";
import { speechEngine, type SpeechState } from "./engine";

export function useSpeechState(): SpeechState {
  return useSyncExternalStore(speechEngine.subscribe, speechEngine.getSnapshot);
}
