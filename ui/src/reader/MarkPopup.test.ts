// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { Mark } from "../api/types";
import { setLanguage } from "../i18n";
import { MarkPopup } from "./MarkPopup";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const mark = (kind: "highlight" | "note", note = ""): Mark => ({
  id: 4, article_id: 1, kind, color: "#f5c518", style: "marker", note, start_path: "0", start_offset: 0,
  end_path: "0", end_offset: 3, quote: "tide", created_at: 0, updated_at: 0,
});

async function show(props: Parameters<typeof MarkPopup>[0]) {
  setLanguage("en");
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(createElement(MarkPopup, props)));
  return { done: async () => act(async () => root.unmount()) };
}

const click = async (el: Element | null | undefined) => act(async () => void (el as HTMLElement).click());

describe("the mark popup", () => {
  it("closes as soon as a highlight's colour or style is chosen, before the save has answered", async () => {
    for (const pick of ["button[aria-label='#f5c518']", "button[aria-pressed=false]"]) {
      const onClose = vi.fn();
      const onSave = vi.fn(() => new Promise<boolean>(() => {}));
      const popup = await show({ mark: mark("highlight"), anchor: { x: 10, y: 10 }, onClose, onSave });
      await click(document.querySelector(pick));
      expect(onSave).toHaveBeenCalledTimes(1);
      expect(onClose).toHaveBeenCalledTimes(1);
      await popup.done();
    }
  });
  it("keeps a note that could not be saved, and saves a long note whole", async () => {
    const onClose = vi.fn();
    let answer = false;
    const onSave = vi.fn(async () => answer);
    const long = "Low water at the north quay. ".repeat(100).trim();
    const popup = await show({ mark: mark("note", long), anchor: { x: 10, y: 10 }, onClose, onSave });
    const area = document.querySelector("textarea")!;
    expect(area.value).toBe(long);
    // Notes have no length limit of their own: the field takes as much as is typed or pasted.
    expect(area.hasAttribute("maxlength")).toBe(false);
    const save = [...document.querySelectorAll("button")].find((b) => b.textContent === "Save");
    await click(save);
    expect(onClose).not.toHaveBeenCalled();
    expect(document.querySelector("textarea")?.value).toBe(long);
    answer = true;
    await click(save);
    expect(onSave).toHaveBeenLastCalledWith("#f5c518", "marker", long);
    expect(onClose).toHaveBeenCalledTimes(1);
    await popup.done();
  });
});
