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
  /** The article row the entry was made for: an id freed by a removed article may come back on another one. */
  row: string;
}

/** What tells one article row from another that later takes its id. */
export function articleRow(a: { id: number; feed_id: number; guid: string; created_at: number }): string {
  return JSON.stringify([a.id, a.feed_id, a.guid, a.created_at]);
}

/**
 * The summaries and translations of the reader, one entry per article: a stream keeps filling its own article's
 * entry while another article is read. A dismissed article's stored result is not asked for again while the
 * reader lives. An entry, a dismissal and a running stream belong to the article row they began with (`row`), so an
 * article that takes a removed article's id shows none of them.
 */
export function useArticleAi(articleId: number | null, row: string | null) {
  const [ai, setAi] = useState<Record<number, AiEntry>>({});
  const dismissed = useRef(new Map<number, string>());
  const [expanded, setExpanded] = useState(false);

  const answers = useAnswers(articleId);

  useEffect(() => {
    setExpanded(false);
    if (articleId === null) return;
    const of = row ?? "";
    if (dismissed.current.has(articleId) && dismissed.current.get(articleId) !== of) dismissed.current.delete(articleId);
    if (ai[articleId]?.row === of || dismissed.current.has(articleId)) return;
    // A stored result that comes once the reader moved on, or once its panel was dismissed, is dropped.
    const fresh = answers.ask(articleId);
    NativeApi.aiArticleResults(articleId)
      .then((results) => {
        if (!fresh() || dismissed.current.has(articleId)) return;
        const r = results.find((x) => x.kind === "summary" || x.kind === "translate");
        if (!r) return;
        setAi((m) => (m[articleId]?.row === of ? m : { ...m, [articleId]: { kind: r.kind === "translate" ? "translation" : "summary", lang: r.lang, chunks: [r.result], busy: false, error: null, minimized: false, row: of } }));
      })
      .catch(() => {});
    // Only a change of article asks again; the panel map is read as it stands then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [articleId, row]);

  /** Changes the entry of `id` while it is still the one of `of`, when given. */
  const patch = (id: number, change: Partial<AiEntry>, of?: string) =>
    setAi((m) => (m[id] && (of === undefined || m[id].row === of) ? { ...m, [id]: { ...m[id], ...change } } : m));

  /** Starts a summary or a translation of the article shown into the language of that name; nothing while one runs. */
  const run = (id: number, kind: "summary" | "translation", name: string) => {
    if (ai[id]?.busy && ai[id].row === row) return;
    const of = row ?? "";
    dismissed.current.delete(id);
    setExpanded(false);
    setAi((m) => ({ ...m, [id]: { kind, lang: name, chunks: [], busy: true, error: null, minimized: false, row: of } }));
    const buffer = new StreamBuffer((chunks) => patch(id, { chunks }, of));
    const onPiece = (piece: string) => buffer.push(piece);
    const stream = kind === "summary" ? AiStreams.summarize(id, name, onPiece) : AiStreams.translate(id, name, onPiece);
    stream
      .catch((err) => patch(id, { error: errorText(err) }, of))
      .finally(() => {
        buffer.finish();
        patch(id, { busy: false }, of);
      });
  };

  const dismiss = (id: number) => {
    dismissed.current.set(id, ai[id]?.row ?? row ?? "");
    setAi((m) => {
      const n = { ...m };
      delete n[id];
      return n;
    });
  };

  const entry = articleId !== null && ai[articleId]?.row === (row ?? "") ? ai[articleId] : undefined;
  // The panel fades out when minimised or dismissed, showing the entry it had until it is gone.
  const open = !!entry && !entry.minimized;
  const presence = usePresence(open);
  const last = useHeld(articleId !== null && entry && open ? { id: articleId, row, entry } : null);
  const panel = open ? entry : presence.mounted && articleId !== null && last?.id === articleId && last.row === row ? last.entry : undefined;

  return {
    entry, panel, open, state: presence.state, expanded, setExpanded, run, dismiss,
    minimize: (id: number) => patch(id, { minimized: true }),
    restore: (id: number) => patch(id, { minimized: false }),
  };
}
