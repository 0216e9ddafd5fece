import { useCallback, useEffect, useRef, useState } from "react";
import { NativeApi } from "../api/native";
import { AiStreams } from "../api/streams";
import type { Digest } from "../api/types";
import { errorText } from "../api/bridge";

/** The digest dialog's state: the unread count, the briefing being streamed and the saved list. */
export function useDigests(open: boolean, range: number, feedId: number | null) {
  const [count, setCount] = useState<number | null>(null);
  const [pieces, setPieces] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState<Digest[]>([]);
  const [shownId, setShownId] = useState<number | null>(null);
  const running = useRef(false);

  const loadSaved = useCallback(
    () =>
      NativeApi.listDigests()
        .then((list) => Array.isArray(list) && setSaved(list))
        .catch(() => {}),
    [],
  );

  useEffect(() => {
    if (!open) return;
    setPieces([]);
    setError(null);
    setShownId(null);
    void loadSaved();
  }, [open, loadSaved]);

  useEffect(() => {
    if (!open) return;
    let alive = true;
    setCount(null);
    NativeApi.countUnreadInRange(feedId, range)
      .then((n) => alive && setCount(n))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [open, range, feedId]);

  const generate = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    setPieces([]);
    setShownId(null);
    try {
      let text: string;
      try {
        text = await AiStreams.unreadDigest(range, feedId, (p) => setPieces((list) => [...list, p]));
      } catch (err) {
        throw new Error(`Error: ${errorText(err)}`);
      }
      if (text.trim()) {
        await NativeApi.saveDigest(feedId, range, text, false);
        await loadSaved();
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const show = (id: number) => {
    setShownId(id);
    setPieces([]);
    setError(null);
  };

  const keep = (d: Digest) =>
    NativeApi.setDigestKeep(d.id, !d.keep_forever)
      .then(loadSaved)
      .catch((err) => setError(errorText(err)));

  const remove = (d: Digest) =>
    NativeApi.deleteDigest(d.id)
      .then(() => {
        setShownId((id) => (id === d.id ? null : id));
        return loadSaved();
      })
      .catch((err) => setError(errorText(err)));

  const shown = saved.find((d) => d.id === shownId) ?? null;
  return { count, pieces, error, busy, saved, shown, generate, show, keep, remove };
}
