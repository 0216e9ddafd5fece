import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FLUSH_MS, MAX_CHUNKS, StreamBuffer } from "./streamBuffer";

describe("StreamBuffer", () => {
  let shown: string[];
  let buf: StreamBuffer;
  beforeEach(() => {
    vi.useFakeTimers();
    shown = [];
    buf = new StreamBuffer((c) => (shown = c));
  });
  afterEach(() => vi.useRealTimers());

  it("gathers the pieces of one flush period into one chunk and skips empty pieces", () => {
    buf.push("Hel");
    buf.push("");
    buf.push("lo");
    expect(shown).toEqual([]);
    vi.advanceTimersByTime(FLUSH_MS);
    buf.push(" world");
    vi.advanceTimersByTime(FLUSH_MS);
    expect(shown).toEqual(["Hello", " world"]);
  });

  it("never shows more chunks than the bound, and loses no text", () => {
    const pieces = Array.from({ length: 30 }, (_, i) => `p${i};`);
    for (const p of pieces) {
      buf.push(p);
      vi.advanceTimersByTime(FLUSH_MS + 10);
      expect(shown.length).toBeLessThanOrEqual(MAX_CHUNKS);
    }
    expect(shown.join("")).toBe(pieces.join(""));
  });

  it("finish folds the chunks and the pending text into one, and reset drops what waits", () => {
    buf.push("a");
    vi.advanceTimersByTime(FLUSH_MS);
    buf.push("b");
    buf.finish();
    expect(shown).toEqual(["ab"]);
    vi.advanceTimersByTime(FLUSH_MS);
    expect(shown).toEqual(["ab"]);

    buf.push("late");
    buf.reset();
    vi.advanceTimersByTime(FLUSH_MS);
    expect(shown).toEqual([]);
    buf.finish();
    expect(shown).toEqual([]);
    buf.reset(["kept"]);
    expect(shown).toEqual(["kept"]);
  });
});
