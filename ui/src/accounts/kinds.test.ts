import { describe, expect, it } from "vitest";
import type { Account } from "../api/types";
import { connectInput, editEntry, guidesFootnote, statusLine, type Pair } from "./kinds";

const account = (over: Partial<Account>): Account => ({
  id: 4, kind: "miniflux", name: "Home", endpoint: "https://m.example", username: "me",
  last_synced_at: null, last_error: null, created_at: 0, ...over,
});
const en = (p: Pair) => p[1];
const zh = (p: Pair) => p[0];

describe("account form", () => {
  it("trims the text fields and sends the credential as typed", () => {
    const got = connectInput({ kind: "fever", name: " Mine ", endpoint: " https://f.example/fever/ ", username: " u ", credential: " secret ", editingId: null });
    expect(got).toEqual({ kind: "fever", name: "Mine", endpoint: "https://f.example/fever/", username: "u", credential: " secret " });
  });

  it("starts an edit with an empty credential and the account's id", () => {
    const e = editEntry(account({}));
    expect(e.credential).toBe("");
    expect(e.editingId).toBe(4);
  });
});

describe("status line", () => {
  it.each([
    ["an error wins over a sync time", account({ last_error: "401", last_synced_at: 100 }), "401"],
    ["never synced", account({}), "Waiting for first sync"],
  ])("%s", (_name, a, expected) => {
    expect(statusLine(a, en)).toBe(expected);
  });

  it("shows a sync time as local date and time", () => {
    expect(statusLine(account({ last_synced_at: 1_700_000_000 }), en)).toBe(`Last sync: ${new Date(1_700_000_000_000).toLocaleString()}`);
  });
});

describe("guides footnote", () => {
  it.each([
    ["0.2.4", en, "0.2.4 has no dedicated sign-in for these services. OPML copies subscriptions without reading states."],
    ["0.2.4", zh, "0.2.4 不提供这些服务的专属登录。OPML 导入仅复制订阅，不同步阅读状态。"],
    // Before the version has answered, or when asking for it failed: no empty version at the start.
    ["", en, "This version has no dedicated sign-in for these services. OPML copies subscriptions without reading states."],
    [" ", zh, "当前版本不提供这些服务的专属登录。OPML 导入仅复制订阅，不同步阅读状态。"],
  ])("names the version %j when it is known", (version, pick, expected) => {
    expect(guidesFootnote(version, pick)).toBe(expected);
  });
});
