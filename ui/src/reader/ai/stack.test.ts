import { describe, expect, it } from "vitest";
import { FloatingWindowStack } from "./stack";

const zs = (s: FloatingWindowStack, ids: string[]) => ids.map((id) => s.zIndex(id));

describe("floating window order", () => {
  it("puts pinned windows above unpinned ones, the last raised on top within each group", () => {
    const s = new FloatingWindowStack();
    ["interpret", "sel-1", "mark-popup"].forEach((id) => s.register(id));
    expect(zs(s, ["interpret", "sel-1", "mark-popup"])).toEqual([31, 32, 33]);
    s.setPinned("interpret", true);
    expect(zs(s, ["interpret", "sel-1", "mark-popup"])).toEqual([33, 31, 32]);
    s.raise("sel-1");
    expect(zs(s, ["interpret", "sel-1", "mark-popup"])).toEqual([33, 32, 31]);
    s.unregister("interpret");
    s.register("interpret");
    expect(s.zIndex("interpret")).toBe(33);
  });

  it("stays within its band however many windows are raised", () => {
    const s = new FloatingWindowStack();
    for (let i = 0; i < 12; i++) s.raise(`sel-${i}`);
    expect(Math.max(...Array.from({ length: 12 }, (_, i) => s.zIndex(`sel-${i}`)))).toBe(38);
    expect(s.zIndex("absent")).toBe(31);
  });

  it("tells its subscribers of each change and of nothing else", () => {
    const s = new FloatingWindowStack();
    let calls = 0;
    s.subscribe(() => calls++);
    s.register("a");
    s.register("a");
    s.raise("a");
    s.setPinned("a", false);
    s.setPinned("a", true);
    expect(calls).toBe(2);
  });
});
