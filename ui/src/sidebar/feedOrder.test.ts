import { describe, expect, it } from "vitest";
import { dragTarget, reorderedIds } from "./feedOrder";

describe("feed reordering", () => {
  it.each([
    ["first of a folder two rows down", [1, 2, 3, 4, 5], [2, 3, 4], 0, 2, false, [1, 3, 4, 2, 5]],
    ["top level feed up one", [1, 2, 3, 4, 5], [1, 5], 1, 0, false, [5, 2, 3, 4, 1]],
    ["descending order is stored reversed", [5, 4, 3, 2, 1], [5, 4, 3, 2, 1], 0, 1, true, [1, 2, 3, 5, 4]],
  ])("%s", (_n, display, group, from, to, desc, expected) => {
    expect(reorderedIds(display, group, from, to, desc)).toEqual(expected);
  });
  it("clamps the travel to the group", () => {
    expect(dragTarget(1, 3, 500, 28)).toEqual({ dy: 28, to: 2 });
    expect(dragTarget(1, 3, -500, 28)).toEqual({ dy: -28, to: 0 });
    expect(dragTarget(0, 3, 20, 28)).toEqual({ dy: 20, to: 1 });
  });
});
