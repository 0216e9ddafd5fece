import { describe, expect, it } from "vitest";
import type { FeedWithUnread } from "../api/types";
import { fetchEach, importedFeeds } from "./importFetch";

const feed = (id: number, more: Partial<FeedWithUnread> = {}) =>
  ({ id, url: `https://example.test/${id}`, is_system: false, account_id: null, ...more }) as FeedWithUnread;

describe("feeds an import subscribed", () => {
  it.each([
    ["only the new ones", [1], [feed(1), feed(2), feed(3)], [2, 3]],
    ["none when nothing was added", [1, 2], [feed(1), feed(2)], []],
    ["no built-in feed", [], [feed(1, { is_system: true }), feed(2)], [2]],
    ["no account feed", [], [feed(1, { account_id: 4 }), feed(2)], [2]],
    ["no book", [], [feed(1, { url: "ebook://localhost/b1" }), feed(2)], [2]],
  ])("%s", (_, before, after, expected) => {
    expect(importedFeeds(new Set(before as number[]), after as FeedWithUnread[])).toEqual(expected);
  });
});

describe("fetching them", () => {
  it("fetches each once, never more than the limit at a time, and goes on past a failure", async () => {
    const ids = Array.from({ length: 20 }, (_, i) => i + 1);
    const seen: number[] = [];
    let running = 0;
    let most = 0;
    await fetchEach(
      ids,
      async (id) => {
        most = Math.max(most, ++running);
        await new Promise((r) => setTimeout(r, 0));
        running--;
        seen.push(id);
        if (id === 3) throw new Error("unreachable");
      },
      8,
    );
    expect([...seen].sort((a, b) => a - b)).toEqual(ids);
    expect(most).toBe(8);
  });
});
