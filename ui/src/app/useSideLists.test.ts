// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { useSideLists, type SideLists } from "./useSideLists";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side of the page's event channel: each list command answers the rows it is given, or fails.
const answers: Record<string, unknown[] | string> = {};
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  const answer = answers[cmd];
  const reply = typeof answer === "string" ? { id, error: answer } : { id, ok: answer ?? [] };
  document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify(reply) }));
});

function mount() {
  let last!: ReturnType<typeof useSideLists>;
  function Holder() {
    last = useSideLists();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(createElement(Holder)));
  return { now: () => last };
}

const names = (lists: SideLists) => ({
  feeds: lists.feeds.map((f) => f.title),
  folders: lists.folders.map((f) => f.name),
  tags: lists.tagCounts.map((t) => t.tag),
  books: lists.books.map((b) => b.title),
});

describe("useSideLists", () => {
  it("replaces all four lists together, or none when one of them fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { now } = mount();
    Object.assign(answers, {
      list_feeds: [{ title: "Quay" }],
      list_folders: [{ name: "Harbour" }],
      list_tag_counts: [{ tag: "tides", count: 1 }],
      list_books: [{ title: "Logbook" }],
    });
    await act(() => now().reload());
    const first = { feeds: ["Quay"], folders: ["Harbour"], tags: ["tides"], books: ["Logbook"] };
    expect(names(now().lists)).toEqual(first);

    // Each of the four failing in turn keeps every old list, also those that did answer anew.
    for (const failing of ["list_feeds", "list_folders", "list_tag_counts", "list_books"]) {
      Object.assign(answers, {
        list_feeds: [{ title: "Pier" }],
        list_folders: [{ name: "Ferries" }],
        list_tag_counts: [{ tag: "cranes", count: 2 }],
        list_books: [{ title: "Charts" }],
        [failing]: "database is locked",
      });
      await act(() => now().reload());
      expect(names(now().lists), failing).toEqual(first);
    }
    expect(logged).toHaveBeenCalledTimes(4);
    logged.mockRestore();

    answers.list_books = [{ title: "Charts" }];
    await act(() => now().reload());
    expect(names(now().lists)).toEqual({ feeds: ["Pier"], folders: ["Ferries"], tags: ["cranes"], books: ["Charts"] });
  });
});
