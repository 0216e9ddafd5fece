import { describe, expect, it } from "vitest";
import { parsePins, selectionRect, toPins, type SelectionWindow } from "./windows";

const counter = () => {
  let n = 0;
  return () => ++n;
};

describe("selection windows", () => {
  it("cascades by 28 px and lands the fourth window where the first one did", () => {
    const rects = [0, 1, 2, 3].map((n) => selectionRect(500, 200, n, 1400, 900));
    expect(rects.map((r) => r.left)).toEqual([500, 528, 556, 500]);
    expect(rects[3]).toEqual(rects[0]);
  });

  it("round-trips a minimised pin with its ball and leaves out what is unset", () => {
    const w: SelectionWindow = {
      id: 1, text: "Hello", left: 10, top: 20, width: 300, height: null, pinned: true, lang: "fr",
      started: true, minimized: true, ballX: 40, ballY: 50,
    };
    const pins = toPins([w, { ...w, id: 2, pinned: false }]);
    expect(pins).toEqual([{ text: "Hello", left: 10, top: 20, width: 300, lang: "fr", minimized: true, ballX: 40, ballY: 50 }]);
    const back = parsePins(JSON.stringify(pins), "en", counter());
    expect(back).toEqual([{ ...w, id: 1 }]);
  });

  it.each([
    ["not json", "{", 0],
    ["a single entry", JSON.stringify({ text: "a", left: 1, top: 2 }), 1],
    ["entries without text or position are dropped", JSON.stringify([{ text: "", left: 1, top: 2 }, { text: "b", left: "1", top: 2 }, { text: "c", left: 0, top: 0 }]), 1],
  ])("%s", (_name, raw, count) => {
    const got = parsePins(raw, "zh", counter());
    expect(got).toHaveLength(count);
    for (const w of got) expect(w).toMatchObject({ pinned: true, started: true, width: 320, height: null, lang: "zh", minimized: false });
  });
});
