import { useEffect, useRef, useState } from "react";

/** Pieces that arrive within this time are shown as one chunk. */
export const FLUSH_MS = 50;
/** At most this many chunks are shown, each an animated span; beyond it they are folded into one. */
export const MAX_CHUNKS = 24;

/**
 * Gathers streamed text into the chunks a `StreamText` shows. A reply may arrive in thousands of small
 * pieces; a span for each would keep as many animations alive.
 */
export class StreamBuffer {
  private chunks: string[] = [];
  private pending = "";
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly onChange: (chunks: string[]) => void) {}

  push(text: string): void {
    if (!text) return;
    this.pending += text;
    if (this.timer === undefined) this.timer = setTimeout(() => this.flush(), FLUSH_MS);
  }

  /** Everything received so far becomes one chunk; nothing waits any more. */
  finish(): void {
    this.cancel();
    const all = this.chunks.join("") + this.pending;
    this.pending = "";
    this.set(all ? [all] : []);
  }

  reset(chunks: string[] = []): void {
    this.cancel();
    this.pending = "";
    this.set([...chunks]);
  }

  /** Drops a scheduled flush without touching the chunks, for an owner that goes away. */
  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private flush(): void {
    this.timer = undefined;
    const text = this.pending;
    this.pending = "";
    if (!text) return;
    this.set(this.chunks.length >= MAX_CHUNKS ? [this.chunks.join("") + text] : [...this.chunks, text]);
  }

  private set(chunks: string[]): void {
    this.chunks = chunks;
    this.onChange(chunks);
  }
}

/** The chunks of a stream and the buffer that fills them; a pending flush ends with the component. */
export function useStreamBuffer(): { chunks: string[]; buffer: StreamBuffer } {
  const [chunks, setChunks] = useState<string[]>([]);
  const ref = useRef<StreamBuffer | null>(null);
  if (!ref.current) ref.current = new StreamBuffer(setChunks);
  const buffer = ref.current;
  useEffect(() => () => buffer.cancel(), [buffer]);
  return { chunks, buffer };
}
