import { useEffect, useRef, useState } from "react";
import { listen } from "../api/bridge";
import { NativeApi } from "../api/native";
import type { ClassifyProgress } from "../api/types";
import { currentTexts } from "../i18n";
import { classifyOutcome } from "./digest";

/**
 * The tag section's view of a classification run. The done event can arrive before the start command's
 * reply, so a run that already ended is not turned back into a running one.
 */
export function useClassification(notify: (t: string) => void) {
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<ClassifyProgress | null>(null);
  const doneSerial = useRef(0);

  useEffect(() => {
    const subs = [
      listen("ai:classify-progress", (payload) => {
        const p = payload as ClassifyProgress | null;
        if (p && typeof p.done === "number" && typeof p.total === "number") setProgress(p);
      }),
      listen("ai:classify-done", (payload) => {
        setRunning(false);
        setProgress(null);
        doneSerial.current += 1;
        const out = classifyOutcome(payload);
        // The toast is worded in the language of the moment it shows, not of the section's start.
        if (out?.kind === "done") notify(currentTexts().sidebar.classifyDone(out.count));
        else if (out?.kind === "error") notify(out.text);
      }),
    ];
    return () => {
      for (const s of subs) void s.then((un) => un());
    };
    // The listeners live as long as the section.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return {
    running,
    progress: running ? progress : null,
    /** How many runs have ended so far; taken before a start is sent. */
    serial: () => doneSerial.current,
    started: (serialAtStart: number) => {
      if (doneSerial.current !== serialAtStart) return;
      setRunning(true);
      setProgress(null);
    },
    cancel: () => void NativeApi.aiClassifyCancel().catch(() => {}),
  };
}
