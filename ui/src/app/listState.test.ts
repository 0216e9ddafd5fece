import { describe, expect, it } from "vitest";
import { appendPage, feedChanges, Latest, nextOffset } from "./listState";
import { buildScope, defaultListFilter, keptAccountFilter } from "../scope/selection";
import type { ArticleListItem, FeedWithUnread } from "../api/types";

const row = (id: number, read = false, starred = false): ArticleListItem => ({
  id, feed_id: 1, feed_title: "f", title: `t${id}`, author: "", published_at: null, read, starred, pinned: false,
  summary: "", image_url: null, last_read_at: null,
});

const feed = (id: number, url: string, extra: Partial<FeedWithUnread> = {}): FeedWithUnread => ({
  id, url, title: "", icon: null, folder_id: null, account_id: null, is_system: false, pinned: false, muted: false,
  fail_count: 0, parse_mode: "summary", image_preview: null, media_proxy: false, refresh_interval: 3600,
  unread_count: 0, total_count: 0, ...extra,
});

describe("buildScope", () => {
  const feeds = [feed(1, "https://a/feed"), feed(2, "ebook://epub/ab12"), feed(3, "https://news", { is_system: true })];
  const now = 1_000_000;
  it.each([
    ["all leaves every filter out", { kind: "all" } as const, defaultListFilter(), "all" as const, {}],
    ["today adds since", { kind: "unreadToday" } as const, defaultListFilter(), "all" as const, { unread: true, since: now - 86400 }],
    ["days replaces today's since", { kind: "unreadToday" } as const, { days: 7, asc: false }, "all" as const, { unread: true, since: now - 7 * 86400 }],
    ["a book runs oldest first", { kind: "feed", id: 2 } as const, defaultListFilter(), 5, { feed_id: 2, sort_asc: true }],
    ["a book ignores the day filter", { kind: "feed", id: 2 } as const, { days: 3, asc: true }, "local" as const, { feed_id: 2, sort_asc: false }],
    ["the announcements feed ignores the account", { kind: "feed", id: 3 } as const, defaultListFilter(), 5, { feed_id: 3 }],
    ["an account narrows a feed", { kind: "feed", id: 1 } as const, { days: null, asc: true }, 5, { feed_id: 1, sort_asc: true, account_id: 5 }],
    ["local narrows starred", { kind: "starred" } as const, defaultListFilter(), "local" as const, { starred: true, local_only: true }],
  ])("%s", (_name, sel, filter, account, expected) => {
    expect(buildScope(sel, filter, account, feeds, now)).toEqual(expected);
  });
});

describe("keptAccountFilter", () => {
  const accounts = [{ id: 4 }, { id: 9 }];
  it.each([
    ["a listed account stays", 9, accounts, 9],
    ["a removed account gives way to all", 5, accounts, "all"],
    ["the last account gone gives way to all", 4, [], "all"],
    ["local stays without accounts", "local", [], "local"],
    ["all stays", "all", accounts, "all"],
  ] as const)("%s", (_name, filter, list, expected) => {
    expect(keptAccountFilter(filter, list)).toBe(expected);
  });
});

describe("paging", () => {
  it("does not count rows that left an unread scope", () => {
    const rows = [row(1, true), row(2), row(3, true), row(4)];
    expect(nextOffset(rows, { unread: true })).toBe(2);
    expect(nextOffset(rows, {})).toBe(4);
    expect(nextOffset([row(1, false, false), row(2, false, true)], { starred: true })).toBe(1);
  });
  it("never shows a row twice", () => {
    const merged = appendPage([row(1), row(2)], [row(2), row(3)]);
    expect(merged.map((r) => r.id)).toEqual([1, 2, 3]);
  });
  it("keeps only the newest ticket", () => {
    const l = new Latest();
    const a = l.next();
    const b = l.next();
    expect(l.isCurrent(a)).toBe(false);
    expect(l.isCurrent(b)).toBe(true);
  });
});

describe("feedChanges", () => {
  const a = feed(1, "https://a", { folder_id: 7 });
  const b = feed(2, "https://b");
  const book = feed(3, "ebook://epub/ab12");
  it.each([
    ["nothing changed", [a, b], [a, b], [], false],
    ["a first load removes nothing", [], [a, b], [], false],
    ["new counts move nothing", [a, b], [{ ...a, unread_count: 4 }, b], [], false],
    ["a removed feed", [a, b], [b], [1], false],
    ["the last feed removed", [a], [], [1], false],
    ["an account's feeds removed", [a, b, book], [book], [1, 2], false],
    ["a feed out of its folder", [a, b], [{ ...a, folder_id: null }, b], [], true],
  ] as const)("%s", (_name, before, after, gone, moved) => {
    const changes = feedChanges([...before], [...after]);
    expect([...changes.gone].sort()).toEqual(gone);
    expect(changes.moved).toBe(moved);
  });
});
