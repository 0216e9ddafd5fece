import { describe, expect, it } from "vitest";
import { keyCommand, stepIndex } from "./keyboard";
import { defaultShortcuts } from "../prefs/shortcuts";

const ctx = (key: string, extra: Partial<Parameters<typeof keyCommand>[1]> = {}) => ({
  key, meta: false, ctrl: false, alt: false, inTextField: false, inListbox: false, drawerOpen: false, ...extra,
});

describe("shortcuts", () => {
  const map = defaultShortcuts();
  it.each([
    ["j opens the next article", ctx("j"), map, "nextArticle"],
    ["J is another key", ctx("J"), map, null],
    ["j types in the search field", ctx("j", { inTextField: true }), map, null],
    ["F11 works in a text field", ctx("F11", { inTextField: true }), map, "fullscreen"],
    ["F11 works with the drawer open", ctx("F11", { drawerOpen: true }), map, "fullscreen"],
    ["a one-letter fullscreen key types in a field", ctx("g", { inTextField: true }), { ...map, fullscreen: "g" }, null],
    ["a one-letter fullscreen key works elsewhere", ctx("g"), { ...map, fullscreen: "g" }, "fullscreen"],
    ["modifiers are left alone", ctx("s", { ctrl: true }), map, null],
    ["nothing fires in a list box", ctx("s", { inListbox: true }), map, null],
  ])("%s", (_n, k, m, out) => {
    expect(keyCommand(m, k)).toBe(out);
  });
  it.each([
    [[1, 2, 3], null, 1, 0],
    [[1, 2, 3], 3, 1, 2],
    [[1, 2, 3], null, -1, 0],
    [[1, 2, 3], 1, -1, 0],
    [[1, 2, 3], 3, -1, 1],
    [[], null, 1, null],
  ] as const)("steps %j from %s by %i", (ids, open, dir, out) => {
    expect(stepIndex([...ids], open, dir)).toBe(out);
  });
});
