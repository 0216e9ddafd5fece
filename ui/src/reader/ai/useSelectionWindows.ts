import { useEffect, useRef, useState } from "react";
import { AiStreams } from "../../api/streams";
import { loadPins, savePins, type SelectionWindow } from "./windows";
import { errorText } from "../../api/bridge";

export interface TranslationResult {
  chunks: string[];
  busy: boolean;
  error: string | null;
}

/** The selection translation windows of the article on screen, their results and their pins. */
export function useSelectionWindows(articleId: number | null, lang: string, langName: (code: string) => string) {
  const [windows, setWindows] = useState<SelectionWindow[]>([]);
  const [results, setResults] = useState<Record<number, TranslationResult>>({});
  const nextId = useRef(0);
  const newId = () => ++nextId.current;
  const persist = useRef(false);
  const current = useRef(articleId);
  const live = useRef(windows);
  live.current = windows;
  const resultsRef = useRef(results);
  resultsRef.current = results;

  // Every request that is sent marks its window started, so that the window shows what its request brings:
  // Run, a restored pin, a minimised window brought back.
  const translate = (w: SelectionWindow) => {
    if (resultsRef.current[w.id]?.busy) return;
    setWindows((list) => list.map((x) => (x.id === w.id && !x.started ? { ...x, started: true } : x)));
    setResults((r) => ({ ...r, [w.id]: { chunks: [], busy: true, error: null } }));
    const patch = (fn: (x: TranslationResult) => TranslationResult) =>
      setResults((r) => (r[w.id] ? { ...r, [w.id]: fn(r[w.id]) } : r));
    AiStreams.translateSelection(w.text, langName(w.lang), (p) => patch((x) => ({ ...x, chunks: [...x.chunks, p] })))
      .catch((err) => patch((x) => ({ ...x, error: errorText(err) })))
      .finally(() => patch((x) => ({ ...x, busy: false })));
  };

  useEffect(() => {
    current.current = articleId;
    setResults({});
    const restored = articleId === null ? [] : loadPins(articleId, lang, newId);
    setWindows(restored);
    for (const w of restored) if (!w.minimized) translate(w);
    // The pins of an article are read when it comes on screen, in the language chosen then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [articleId]);

  useEffect(() => {
    if (!persist.current) return;
    persist.current = false;
    if (current.current !== null) savePins(current.current, windows);
  }, [windows]);

  /** Changes the windows; with `save`, the pins are written once the change has landed. */
  const change = (fn: (list: SelectionWindow[]) => SelectionWindow[], save = false) => {
    if (save) persist.current = true;
    setWindows(fn);
  };
  const patch = (id: number, fields: Partial<SelectionWindow>, save = false) =>
    change((list) => list.map((w) => (w.id === id ? { ...w, ...fields } : w)), save);

  return {
    windows,
    results,
    open: (w: Omit<SelectionWindow, "id">) => change((list) => [...list, { ...w, id: newId() }]),
    patch,
    close: (id: number) => {
      const was = live.current.find((w) => w.id === id);
      change((list) => list.filter((w) => w.id !== id), !!was?.pinned);
      setResults((r) => {
        const n = { ...r };
        delete n[id];
        return n;
      });
    },
    /** Escape closes the newest window that is not pinned. */
    closeNewestUnpinned: () => {
      const list = live.current;
      for (let i = list.length - 1; i >= 0; i--) {
        if (!list[i].pinned) {
          const id = list[i].id;
          change((l) => l.filter((w) => w.id !== id));
          return;
        }
      }
    },
    run: (w: SelectionWindow) => translate(w),
    restore: (w: SelectionWindow) => {
      patch(w.id, { minimized: false }, true);
      const r = resultsRef.current[w.id];
      if (!r || (!r.busy && !r.error && !r.chunks.length)) translate(w);
    },
  };
}
