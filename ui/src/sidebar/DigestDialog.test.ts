// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { DigestDialog } from "./DigestDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unread = 0;
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  const ok = cmd === "count_unread_in_range" ? unread : cmd === "list_digests" ? [] : null;
  document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ok }) }));
});

describe("the digest dialog's reading panel", () => {
  it.each([
    ["en", 0, "No unread articles in this range.", "0 unread in range"],
    ["en", 5, "", "5 unread in range"],
    ["zh", 0, "这个范围内没有未读文章。", "范围内未读 0 篇"],
    ["zh", 3, "", "范围内未读 3 篇"],
  ] as const)("in %s with %i unread says %j, the count %j beside the feed", async (lang, n, line, count) => {
    setLanguage(lang);
    unread = n;
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(createElement(DigestDialog, { open: true, onClose: () => {}, feeds: [] })));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    const text = document.body.textContent ?? "";
    expect(text).toContain(count);
    if (line) expect(text).toContain(line);
    expect(text).not.toMatch(/waiting|点击生成/);
    if (!line) expect(text).not.toMatch(/No unread articles|没有未读文章/);
    await act(async () => root.unmount());
    host.remove();
  });
});
