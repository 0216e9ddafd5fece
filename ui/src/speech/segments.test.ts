import { describe, expect, it } from "vitest";
import { locateIn, positionOf, splitForSpeech } from "./segments";

describe("splitForSpeech", () => {
  it("keeps whole sentences together and reports where each segment sits in the source", () => {
    const source = "  First one. Second!\n第三句。";
    const segs = splitForSpeech(source);
    expect(segs).toHaveLength(1);
    expect(segs[0].text).toBe("First one. Second!\n第三句。");
    expect(source.slice(segs[0].start, segs[0].end)).toBe(segs[0].text);
  });

  it("closes a segment before it would pass 900 code points", () => {
    const a = "a".repeat(600) + ". ";
    const b = "b".repeat(600) + ".";
    const source = a + b;
    const segs = splitForSpeech(source);
    expect(segs.map((s) => s.text)).toEqual(["a".repeat(600) + ".", "b".repeat(600) + "."]);
    for (const s of segs) expect(source.slice(s.start, s.end)).toBe(s.text);
  });

  it("cuts a run without terminators into pieces of 900 code points, counting astral characters once", () => {
    const long = "😀".repeat(2000);
    const segs = splitForSpeech(long);
    expect(segs.map((s) => Array.from(s.text).length)).toEqual([900, 900, 200]);
    expect(long.slice(segs[1].start, segs[1].end)).toBe(segs[1].text);
  });

  it.each([[""], ["   \n\t "]])("finds nothing to read in %j", (text) => {
    expect(splitForSpeech(text)).toEqual([]);
  });
});

describe("positions", () => {
  it.each([
    [4, 0, 0, 0],
    [4, 0.5, 2, 0],
    [4, 0.625, 2, 0.5],
    [4, 1, 3, 1],
    [4, 7, 3, 1],
    [4, -1, 0, 0],
  ])("%i segments at %f is segment %i at %f", (n, f, index, within) => {
    expect(positionOf(n, f)).toEqual({ index, within });
  });

  it("quotes the source around the position with ellipses where it is cut", () => {
    const source = "x".repeat(100) + " middle  of\nthe text " + "y".repeat(100);
    const segs = [{ text: source, start: 0, end: source.length }];
    const got = locateIn(source, segs, 0.5)!;
    expect(got.snippet.startsWith("…")).toBe(true);
    expect(got.snippet.endsWith("…")).toBe(true);
    expect(got.snippet).not.toMatch(/\s{2}|\n/);
    expect(locateIn(source, [], 0.5)).toBeNull();
  });
});
