import { describe, expect, it } from "vitest";
import { captureKey, shortcutLabel } from "./ShortcutsPage";

const ev = (key: string, mods: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean }> = {}) => ({ key, metaKey: false, ctrlKey: false, altKey: false, ...mods });

describe("shortcut capture", () => {
  it.each([
    [ev("Shift"), { kind: "wait" }],
    [ev("J"), { kind: "store", key: "J" }],
    [ev("k"), { kind: "store", key: "k" }],
    [ev("k", { ctrlKey: true }), { kind: "cancel" }],
    [ev("Escape"), { kind: "cancel" }],
    [ev("Control"), { kind: "cancel" }],
    [ev("F11"), { kind: "store", key: "F11" }],
  ])("%j", (e, out) => {
    expect(captureKey(e)).toEqual(out);
  });
  it("labels keys", () => {
    expect([shortcutLabel("j"), shortcutLabel("F11"), shortcutLabel("/")]).toEqual(["J", "F11", "/"]);
  });
});
