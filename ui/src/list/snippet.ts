export interface SnippetPart {
  text: string;
  marked: boolean;
}

const ENTITIES: Record<string, string> = { lt: "<", gt: ">", amp: "&" };

/** The article's own text of a snippet piece: the native side writes its "&", "<" and ">" as entities. */
const plain = (piece: string) => piece.replace(/&(lt|gt|amp);/g, (_, name: string) => ENTITIES[name]);

/**
 * Splits a search snippet at its <mark>…</mark> pairs. The article's text comes with "<" written as an entity,
 * so a "<mark>" of its own is never taken for a match; nothing in a snippet is ever taken as markup.
 */
export function splitSnippet(text: string): SnippetPart[] {
  const out: SnippetPart[] = [];
  const re = /<mark>(.*?)<\/mark>/g;
  let last = 0;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) {
    if (m.index > last) out.push({ text: plain(text.slice(last, m.index)), marked: false });
    out.push({ text: plain(m[1]), marked: true });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push({ text: plain(text.slice(last)), marked: false });
  return out;
}

export const ROW_PITCH = 88;
export const OVERSCAN = 6;

/** The rows to build for a scroll position: the visible ones plus the overscan on each side. */
export function visibleRange(scrollTop: number, height: number, count: number): { start: number; end: number } {
  const start = Math.max(0, Math.floor(scrollTop / ROW_PITCH) - OVERSCAN);
  const end = Math.min(count, Math.ceil((scrollTop + height) / ROW_PITCH) + OVERSCAN);
  return { start, end };
}
