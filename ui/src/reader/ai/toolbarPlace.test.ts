import { describe, expect, it } from "vitest";
import { toolbarPlace } from "./useSelectionToolbar";

describe("toolbarPlace", () => {
  const line = (right: number, top: number) => ({ right, top, bottom: top + 24, height: 24 });
  it.each([
    // [what, last line box, scale, window, expected]
    ["beside a selection with room on its right", line(400, 200), 1, [1320, 840], { x: 406, y: 199, h: 26 }],
    ["along the line, pushed back, when the selection ends near the right edge", line(900, 200), 1, [960, 640], { x: 780, y: 199, h: 26 }],
    ["inside the window when the line is at the bottom", line(900, 620), 1, [960, 640], { x: 780, y: 610, h: 26 }],
    ["no higher than the top margin", line(100, -20), 1, [960, 640], { x: 106, y: 4, h: 26 }],
    ["in unscaled pixels at a larger interface size", line(500, 250), 1.25, [1320, 840], { x: 404.8, y: 199.2, h: 26 }],
  ])("%s", (_what, last, s, [w, h], expected) => {
    const got = toolbarPlace(last, s as number, w as number, h as number);
    expect(got.x).toBeCloseTo(expected.x, 5);
    expect(got.y).toBeCloseTo(expected.y, 5);
    expect(got.h).toBe(expected.h);
  });
});
