import { describe, expect, it } from "vitest";
import { captureKey, captureRelease, shortcutLabel } from "./ShortcutsPage";
import { rulePriority } from "./RulesPage";

const ev = (key: string, mods: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean }> = {}) => ({ key, metaKey: false, ctrlKey: false, altKey: false, ...mods });

describe("shortcut capture", () => {
  it.each([
    [ev("Shift"), { kind: "wait" }],
    [ev("J"), { kind: "store", key: "J" }],
    [ev("k"), { kind: "store", key: "k" }],
    [ev("k", { ctrlKey: true }), { kind: "cancel" }],
    [ev("Escape"), { kind: "cancel" }],
    [ev("Control"), { kind: "cancel" }],
    [ev("Alt", { altKey: true }), { kind: "cancel" }],
    [ev("Meta", { metaKey: true }), { kind: "cancel" }],
    [ev("AltGraph"), { kind: "wait" }],
    [ev("@"), { kind: "store", key: "@" }],
    [ev("F11"), { kind: "store", key: "F11" }],
  ])("%j", (e, out) => {
    expect(captureKey(e)).toEqual(out);
  });
  it("cancels when Shift is let go with nothing else pressed, and only a Shift pressed during the capture", () => {
    expect(captureRelease("Shift", true)).toEqual({ kind: "cancel" });
    expect(captureRelease("Shift", false)).toEqual({ kind: "wait" });
    expect(captureRelease("AltGraph", false)).toEqual({ kind: "wait" });
  });
  it("labels keys", () => {
    expect([shortcutLabel("j"), shortcutLabel("F11"), shortcutLabel("/")]).toEqual(["J", "F11", "/"]);
  });
});

describe("rule priority", () => {
  it.each([
    ["0", 0], ["5", 5], ["-1", -1], ["1e3", 1000], ["", 0], ["  ", 0], ["abc", 0], ["2.7", 2], ["-2.7", -2],
  ])("%j reads as %j", (text, n) => {
    expect(rulePriority(text)).toBe(n);
  });
});
