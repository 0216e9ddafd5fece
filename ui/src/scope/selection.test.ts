import { describe, expect, it } from "vitest";
import { keptSelection, type SidebarSelection } from "./selection";

describe("keptSelection", () => {
  const before = {
    feeds: [{ id: 1, url: "https://quay.example/feed.xml" }, { id: 2, url: "ebook://epub/ab12" }, { id: 3, url: "quillmoor-account://4/7" }],
    folders: [{ id: 10 }, { id: 11 }],
  };
  const none = { feeds: [], folders: [] };
  it.each<[string, SidebarSelection, { feeds: { id: number }[]; folders: { id: number }[] }, SidebarSelection]>([
    ["a removed feed gives way to all articles", { kind: "feed", id: 1 }, { feeds: [{ id: 2 }], folders: [] }, { kind: "all" }],
    ["a removed book gives way to the shelf", { kind: "feed", id: 2 }, { feeds: [{ id: 1 }], folders: [] }, { kind: "books" }],
    ["an account's feed gone with its account", { kind: "feed", id: 3 }, none, { kind: "all" }],
    ["an account's folder gone with its account", { kind: "folder", id: 11 }, { feeds: [{ id: 1 }], folders: [{ id: 10 }] }, { kind: "all" }],
    ["a feed still listed stays", { kind: "feed", id: 1 }, { feeds: [{ id: 1 }], folders: [] }, { kind: "feed", id: 1 }],
    ["a folder still listed stays", { kind: "folder", id: 10 }, { feeds: [], folders: [{ id: 10 }] }, { kind: "folder", id: 10 }],
    // A feed that was never listed (the lists not loaded yet) is not taken for a removed one.
    ["a feed not listed before stays", { kind: "feed", id: 9 }, none, { kind: "feed", id: 9 }],
    ["a tag stays", { kind: "tag", tag: "tide" }, none, { kind: "tag", tag: "tide" }],
    ["the starred list stays", { kind: "starred" }, none, { kind: "starred" }],
  ])("%s", (_, selection, after, kept) => {
    expect(keptSelection(selection, before, after)).toEqual(kept);
  });

  // An AI tag is listed while an article bears it: removing the feed that held its articles, or the tag itself,
  // takes it out of the lists.
  const tagged = { ...before, tagCounts: [{ tag: "tide" }, { tag: "quay" }] };
  it.each<[string, SidebarSelection, { tag: string }[], SidebarSelection]>([
    ["a tag gone from the lists gives way to all articles", { kind: "tag", tag: "tide" }, [{ tag: "quay" }], { kind: "all" }],
    ["a tag still listed stays", { kind: "tag", tag: "tide" }, [{ tag: "tide" }], { kind: "tag", tag: "tide" }],
    ["a tag that differs only in case is another tag", { kind: "tag", tag: "tide" }, [{ tag: "Tide" }], { kind: "all" }],
  ])("%s", (_, selection, tagCounts, kept) => {
    expect(keptSelection(selection, tagged, { ...tagged, tagCounts })).toEqual(kept);
  });

  it("hands back the same selection when nothing it names is gone, so nothing reloads", () => {
    const s: SidebarSelection = { kind: "feed", id: 1 };
    expect(keptSelection(s, before, before)).toBe(s);
  });
});
