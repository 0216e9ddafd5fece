import { useRef, useState } from "react";
import { errorText } from "../api/bridge";

/**
 * One action at a time: a call made while another runs is dropped. `start` runs before each action that goes ahead
 * (to clear what the last one left), and a failure's text goes to `fail`.
 */
export function useGuard(start: () => void, fail: (text: string) => void) {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const guard = async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    start();
    try {
      await action();
    } catch (err) {
      fail(errorText(err));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { busy, guard };
}
