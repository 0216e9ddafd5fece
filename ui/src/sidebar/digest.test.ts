import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { classifyOutcome, classifyScope, monthDay, rangeLabel } from "./digest";

describe("digest and classification helpers", () => {
  it.each([
    [72, "Last 3 days"],
    [720, "Last 30 days"],
    [48, "48h"],
  ])("range %i reads %s", (h, label) => {
    expect(rangeLabel(h, en)).toBe(label);
  });

  it("writes an expiry date as local month/day", () => {
    const ts = new Date(2026, 2, 7, 23, 30).getTime() / 1000;
    expect(monthDay(ts)).toBe("3/7");
  });

  it.each([
    ["done:12", { kind: "done", count: 12 }],
    ["error: 没有设置模型", { kind: "error", text: "没有设置模型" }],
    ["something else", null],
    [null, null],
  ])("classify-done %j", (payload, expected) => {
    expect(classifyOutcome(payload)).toEqual(expected);
  });

  it.each([
    ["all", { feedId: null, folderId: null }],
    ["feed:12", { feedId: 12, folderId: null }],
    ["folder:3", { feedId: null, folderId: 3 }],
  ])("scope %s", (scope, expected) => {
    expect(classifyScope(scope)).toEqual(expected);
  });
});
