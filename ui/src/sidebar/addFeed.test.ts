// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import type { FolderWithUnread } from "../api/types";
import { setLanguage } from "../i18n";
import { AddFeedPopover } from "./AddFeed";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: the lab switch is on, the bridge has its address, a new folder gets id 99.
const asked: string[] = [];
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  asked.push(cmd);
  const ok = cmd === "get_setting" ? "1" : cmd === "service_base_url" ? "http://127.0.0.1:3000" : cmd === "create_folder" ? { id: 99 } : null;
  setTimeout(() => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ok }) })));
});

const folder = (id: number, name: string, account_id: number | null = null) =>
  ({ id, name, kind: "feed", account_id, pinned: false, unread_count: 0, created_at: 0 }) as unknown as FolderWithUnread;

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));
// The last button of that text: the dialog's, which opens above the popover.
const button = (text: string) => [...document.querySelectorAll("button")].filter((b) => b.textContent?.trim() === text || b.textContent?.includes(text)).pop()!;

describe("AddFeedPopover", () => {
  it.each([
    // The sidebar filtered to an account shows no local folder; the X folder made before is still used.
    ["hidden by the account filter", [], [folder(5, "X Tweets")], 5, false],
    ["shown", [folder(5, "X Tweets")], [folder(5, "X Tweets")], 5, false],
    ["not made yet", [], [folder(6, "Ferry desk")], 99, true],
  ])("files an X user into the folder of that name when it is %s", async (_, shown, every, folderId, created) => {
    setLanguage("en");
    asked.length = 0;
    const onSubmit = vi.fn(async () => null);
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const props = { state: "open" as const, folders: shown, everyFolder: every, notify: () => {}, onSubmit, onFeedsChanged: () => {}, onClose: () => {} };
    act(() => root.render(createElement(AddFeedPopover, props)));
    onTestFinished(() => {
      act(() => root.unmount());
      host.remove();
    });
    await settle();
    act(() => button("X (Twitter) user").click());
    await settle();
    const field = document.querySelector<HTMLInputElement>("input[placeholder^='@']")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "harbourmaster");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => button("Subscribe").click());
    await settle();
    await settle();
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit.mock.calls[0]).toEqual([expect.stringContaining("u=harbourmaster"), folderId, "summary"]);
    expect(asked.includes("create_folder")).toBe(created);
  });
});
