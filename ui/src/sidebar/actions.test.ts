// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import type { FeedWithUnread } from "../api/types";
import { type ActionDeps, batchActions } from "./actions";

// The native side of the page's event channel: records each call and refuses the feeds in `refuse`.
const calls: string[] = [];
const refuse = new Set<number>();
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  calls.push(`${cmd} ${args.feedId} ${JSON.stringify("mode" in args ? args.mode : args.folderId)}`);
  const reply = refuse.has(args.feedId) ? { id, error: `feed ${args.feedId} refused` } : { id, ok: null };
  document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify(reply) }));
});

const feed = (id: number, account_id: number | null = null) => ({ id, account_id }) as FeedWithUnread;
let log: string[];
const deps: ActionDeps = {
  notify: (t) => log.push(`toast ${t}`),
  onFeedsChanged: () => log.push("feeds"),
  onArticlesChanged: () => log.push("articles"),
  onRefreshFeed: async (id) => void log.push(`refresh ${id}`),
  onRemoveFeed: () => {},
  onRefreshFolder: () => {},
};

beforeEach(() => {
  calls.length = 0;
  refuse.clear();
  log = [];
});

describe("batch bar group changes", () => {
  it.each([
    ["move", () => batchActions.move([feed(1), feed(2)], 7, deps), ["set_feed_folder 1 7", "set_feed_folder 2 7"], ["feeds"]],
    [
      "parse mode, which refreshes each feed",
      () => batchActions.parseMode([feed(1), feed(2)], "fulltext", deps),
      ['set_feed_parse_mode 1 "fulltext"', 'set_feed_parse_mode 2 "fulltext"'],
      ["feeds", "refresh 1", "refresh 2"],
    ],
    [
      "image preview, follow sends none",
      () => batchActions.imagePreview([feed(1)], null, deps),
      ["set_feed_image_preview 1 null"],
      ["feeds", "articles"],
    ],
  ])("%s", async (_name, run, sent, after) => {
    await run();
    expect(calls).toEqual(sent);
    expect(log).toEqual(after);
  });

  it("moves nothing when a ticked feed belongs to an account", async () => {
    await batchActions.move([feed(1), feed(2, 5)], null, deps);
    expect(calls).toEqual([]);
    expect(log).toEqual(["toast Manage account groups on your reader service website"]);
  });

  it("shows the first failure only and still runs the rest", async () => {
    refuse.add(1).add(2);
    await batchActions.parseMode([feed(1), feed(2), feed(3)], "web", deps);
    expect(calls).toHaveLength(3);
    expect(log).toEqual(["toast feed 1 refused", "feeds", "refresh 1", "refresh 2", "refresh 3"]);
  });
});
