import { useEffect, useRef, useState } from "react";
import { NativeApi } from "../../api/native";
import { AiStreams } from "../../api/streams";
import { errorText } from "../../api/bridge";
import { useHeld, usePresence } from "../../controls/presence";
import { StreamBuffer } from "../../controls/streamBuffer";
import { useAnswers } from "../../controls/answers";

export interface AiEntry {
  kind: "summary" | "translation";
  lang: string;
  chunks: string[];
  busy: boolean;
  error: string | null;
  minimized: boolean;
}

/**
 * The summaries and translations of the reader, one entry per article: a stream keeps filling its own article's
 * entry while another article is read. A dismissed article's stored result is not asked for again while the
 * reader lives.
 */
export function useArticleAi(articleId: number | null) {
  const [ai, setAi] = useState<Record<number, AiEntry>>({});
  const dismissed = useRef(new Set<number>());
  const [expanded, setExpanded] = useState(false);

  const answers = useAnswers(articleId);

  useEffect(() => {
    setExpanded(false);
    if (articleId === null || ai[articleId] || dismissed.current.has(articleId)) return;
    // A stored result that comes once the reader moved on, or once its panel was dismissed, is dropped.
    const fresh = answers.ask(articleId);
    NativeApi.aiArticleResults(articleId)
      .then((results) => {
        if (!fresh() || dismissed.current.has(articleId)) return;
        const r = results.find((x) => x.kind === "summary" || x.kind === "translate");
        if (!r) return;
        setAi((m) => (m[articleId] ? m : { ...m, [articleId]: { kind: r.kind === "translate" ? "translation" : "summary", lang: r.lang, chunks: [r.result], busy: false, error: null, minimized: false } }));
      })
      .catch(() => {});
    // Only a change of article asks again; the panel map is read as it stands then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [articleId]);

  const patch = (id: number, change: Partial<AiEntry>) => setAi((m) => (m[id] ? { ...m, [id]: { ...m[id], ...change } } : m));

  /** Starts a summary or a translation into the language of that name; nothing while one runs. */
  const run = (id: number, kind: "summary" | "translation", name: string) => {
    if (ai[id]?.busy) return;
    dismissed.current.delete(id);
    setExpanded(false);
    setAi((m) => ({ ...m, [id]: { kind, lang: name, chunks: [], busy: true, error: null, minimized: false } }));
    const buffer = new StreamBuffer((chunks) => patch(id, { chunks }));
    const onPiece = (piece: string) => buffer.push(piece);
    const stream = kind === "summary" ? AiStreams.summarize(id, name, onPiece) : AiStreams.translate(id, name, onPiece);
    stream
      .catch((err) => patch(id, { error: errorText(err) }))
      .finally(() => {
        buffer.finish();
        patch(id, { busy: false });
      });
  };

  const dismiss = (id: number) => {
    dismissed.current.add(id);
    setAi((m) => {
      const n = { ...m };
      delete n[id];
      return n;
    });
  };

  const entry = articleId !== null ? ai[articleId] : undefined;
  // The panel fades out when minimised or dismissed, showing the entry it had until it is gone.
  const open = !!entry && !entry.minimized;
  const presence = usePresence(open);
  const last = useHeld(articleId !== null && entry && open ? { id: articleId, entry } : null);
  const panel = open ? entry : presence.mounted && articleId !== null && last?.id === articleId ? last.entry : undefined;

  return {
    entry, panel, open, state: presence.state, expanded, setExpanded, run, dismiss,
    minimize: (id: number) => patch(id, { minimized: true }),
    restore: (id: number) => patch(id, { minimized: false }),
  };
}
