import { describe, expect, it } from "vitest";
import { fitColumns, layoutModeFor, onPanePrefsChange, parsePanePrefs, readPanePrefs, updatePanePrefs } from "./layoutMode";

describe("layout", () => {
  it.each([
    [1320, 840, "panes3"],
    [825, 525, "panes2"],
    [1000, 500, "pages"],
    [400, 900, "pages"],
    [700, 1000, "panes2"],
  ] as const)("%i x %i is %s", (w, h, mode) => {
    expect(layoutModeFor(w, h)).toBe(mode);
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
