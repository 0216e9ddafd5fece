// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { useAccounts, useSideLists, type SideLists } from "./useSideLists";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side of the page's event channel: each list command answers the rows it is given, or fails.
const answers: Record<string, unknown[] | string> = {};
// The account lists asked for are answered by the test, in the order it chooses.
const heldAccounts: ((ok: unknown[]) => void)[] = [];
const sendReply = (detail: unknown) => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify(detail) }));
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  if (cmd === "list_accounts") return void heldAccounts.push((ok) => sendReply({ id, ok }));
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

describe("useAccounts", () => {
  it("keeps the latest reload's accounts when an older answer comes after it", async () => {
    let last!: ReturnType<typeof useAccounts>;
    function Holder() {
      last = useAccounts();
      return null;
    }
    act(() => createRoot(document.createElement("div")).render(createElement(Holder)));
    // Asked before and after an account's removal; the earlier list is answered last.
    const before = last.reload();
    const after = last.reload();
    await act(async () => {
      heldAccounts[1]([{ id: 2, name: "Pier" }]);
      await after;
      heldAccounts[0]([{ id: 1, name: "Quay" }, { id: 2, name: "Pier" }]);
      await before;
    });
    expect(last.accounts.map((a) => a.id)).toEqual([2]);
  });
});
