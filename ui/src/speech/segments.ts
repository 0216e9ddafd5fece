// Read-aloud works on runs of whole sentences, so that each clip sounds natural and stays well
// inside what one synthesis request accepts.

export interface SpeechSegment {
  text: string;
  /** Positions in the source text, in UTF-16 code units. */
  start: number;
  end: number;
}

export const SEGMENT_MAX = 900;
const PIECE = /[^。！？.!?\n]+[。！？.!?\n]*|[。！？.!?\n]+/gu;

const codePoints = (s: string) => Array.from(s);

export function splitForSpeech(source: string): SpeechSegment[] {
  const lead = source.length - source.trimStart().length;
  const text = source.trim();
  const out: SpeechSegment[] = [];
  let current = "";
  let currentLen = 0;
  let start = 0;
  const close = () => {
    if (current.trim()) {
      const front = current.length - current.trimStart().length;
      const trimmed = current.trim();
      out.push({ text: trimmed, start: start + front, end: start + front + trimmed.length });
    }
    current = "";
    currentLen = 0;
  };
  for (const m of text.matchAll(PIECE)) {
    const piece = m[0];
    const offset = m.index ?? 0;
    const cps = codePoints(piece);
    let consumed = 0;
    for (let i = 0; i < cps.length; i += SEGMENT_MAX) {
      const chunk = cps.slice(i, i + SEGMENT_MAX).join("");
      const chunkLen = Math.min(SEGMENT_MAX, cps.length - i);
      if (current.trim() && currentLen + chunkLen > SEGMENT_MAX) close();
      if (current === "") start = lead + offset + consumed;
      current += chunk;
      currentLen += chunkLen;
      consumed += chunk.length;
    }
  }
  close();
  return out;
}

/** Every segment counts as the same share of the progress, whatever its length. */
export function positionOf(count: number, fraction: number): { index: number; within: number } {
  const x = Math.min(1, Math.max(0, fraction)) * count;
  if (x >= count) return { index: count - 1, within: 1 };
  const index = Math.floor(x);
  return { index, within: x - index };
}

/** The text around a fraction of the reading, for the slider's tip. */
export function locateIn(
  source: string,
  segments: SpeechSegment[],
  fraction: number,
): { index: number; position: number; snippet: string } | null {
  if (!segments.length) return null;
  const { index, within } = positionOf(segments.length, fraction);
  const seg = segments[index];
  const position = Math.min(source.length, seg.start + Math.floor(within * seg.text.length));
  const from = Math.max(0, position - 40);
  const to = Math.min(source.length, position + 40);
  let snippet = source.slice(from, to).replace(/\s+/g, " ").trim();
  if (from > 0) snippet = `…${snippet}`;
  if (to < source.length) snippet = `${snippet}…`;
  return { index, position, snippet };
}
