import { describe, expect, it } from "vitest";
import {
  fitColumns, layoutModeFor, LIST_LIMITS, onPanePrefsChange, parsePanePrefs, READER_MIN, readPanePrefs, SIDEBAR_LIMITS, updatePanePrefs,
} from "./layoutMode";

describe("layout", () => {
  it.each([
    [1320, 840, "panes3"],
    [825, 525, "panes2"],
    [1000, 500, "pages"],
    [400, 900, "pages"],
    [700, 1000, "panes2"],
    // 1000 × 760 at the interface size "Large" (1.25), and the narrowest widths around the three-pane minimum.
    [800, 608, "panes2"],
    [829, 700, "panes2"],
    [830, 700, "panes3"],
    [825, 1000, "panes2"],
  ] as const)("%i x %i is %s", (w, h, mode) => {
    expect(layoutModeFor(w, h)).toBe(mode);
  });
  it.each([1, 1.12, 1.25, 1.5])("leaves the reader its minimum at every window size from 960 × 640 at interface size %s", (scale) => {
    for (let width = 960; width <= 2000; width += 10) {
      const w = width / scale;
      if (![640, 760, 1000, 1400].some((height) => layoutModeFor(w, height / scale) === "panes3")) continue;
      const container = w - 22;
      const { sidebar, list } = fitColumns(container, SIDEBAR_LIMITS.max, LIST_LIMITS.max);
      expect(container - sidebar - list - 8).toBeGreaterThanOrEqual(READER_MIN);
    }
  });
  it("fits the columns to a narrow container and leaves a roomy one alone", () => {
    expect(fitColumns(900, 420, 600)).toEqual({ sidebar: 272, list: 280 });
    expect(fitColumns(800, 420, 600)).toEqual({ sidebar: 420, list: 600 });
  });
  it("reads pane preferences with checks", () => {
    expect(parsePanePrefs({ columns: [10, 40, 50], twoPaneRatio: 95 })).toEqual({ scheme: "auto", columns: [24, 32, 44], twoPaneRatio: 70 });
  });
  it("merges a pane preference change and tells each subscriber until it leaves", () => {
    const seen: number[] = [];
    const leave = onPanePrefsChange((p) => seen.push(p.twoPaneRatio));
    updatePanePrefs({ twoPaneRatio: 40 });
    leave();
    updatePanePrefs({ twoPaneRatio: 60 });
    expect(seen).toEqual([40]);
    expect(readPanePrefs()).toMatchObject({ scheme: "auto", columns: [24, 32, 44], twoPaneRatio: 60 });
  });
});
