import { useCallback, useEffect, useRef, useState } from "react";
import { uiUpdateCommands } from "../api/groups";
import type { UpdateResult } from "../api/types";
import { errorText } from "../api/bridge";

export function useReleaseCheck() {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<UpdateResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const inFlight = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const check = useCallback(async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    setResult(null);
    setError(null);
    try {
      const r = await uiUpdateCommands.checkRelease();
      if (mounted.current) setResult(r);
    } catch (err) {
      if (mounted.current) setError(errorText(err));
    } finally {
      inFlight.current = false;
      if (mounted.current) setBusy(false);
    }
  }, []);
  return { busy, result, error, check };
}
