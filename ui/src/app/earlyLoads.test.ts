// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { PAGE_SIZE } from "./listState";
import { answeredArticles, answeredLists, earlyListsSettled, startEarlyLoads, takeEarlyArticles, takeEarlyLists } from "./earlyLoads";

// The native side of the page's event channel: answers each call with the command's name and records it.
const calls: string[] = [];
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  calls.push(cmd);
  document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ok: [cmd] }) }));
});

describe("early loads of the first screen", () => {
  beforeEach(() => {
    calls.length = 0;
    startEarlyLoads();
  });

  it("asks for every first list once, before anyone wants them", () => {
    expect([...calls].sort()).toEqual(["list_articles", "list_books", "list_feeds", "list_folders", "list_tag_counts"]);
  });

  it("answers the first load of the start's page, and no later one", async () => {
    expect(await takeEarlyArticles({}, PAGE_SIZE)).toEqual(["list_articles"]);
    expect(takeEarlyArticles({}, PAGE_SIZE)).toBeNull();
  });

  it.each([
    ["another scope", { unread: true }, PAGE_SIZE],
    ["another page size", {}, 20],
  ])("drops the early page when the first load wants %s", (_, scope, limit) => {
    expect(takeEarlyArticles(scope, limit)).toBeNull();
    expect(takeEarlyArticles({}, PAGE_SIZE)).toBeNull();
  });

  it("hands the side lists over once", async () => {
    const early = takeEarlyLists();
    expect(await early?.feeds).toEqual(["list_feeds"]);
    expect(await early?.books).toEqual(["list_books"]);
    expect(takeEarlyLists()).toBeNull();
  });

  it("offers the answered rows to a first render of the start's scope until they are taken", async () => {
    await earlyListsSettled();
    expect(answeredArticles({})).toEqual(["list_articles"]);
    expect(answeredArticles({ unread: true })).toBeNull();
    expect(answeredLists().feeds).toEqual(["list_feeds"]);
    await takeEarlyArticles({}, PAGE_SIZE);
    takeEarlyLists();
    expect(answeredArticles({})).toBeNull();
    expect(answeredLists()).toEqual({});
  });
});
