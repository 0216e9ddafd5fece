// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import type { UiUpdateStatus } from "../api/types";
import { UiUpdateSection } from "./UiUpdateSection";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const status: UiUpdateStatus = {
  enabled: true, shellVersion: "0.2.3", bundledVersion: "0.2.3+1", activeVersion: "0.2.4+2", pendingVersion: "0.2.5+3",
  rollbackReason: null, runningRevision: 2, restartRequired: true, canRollback: true,
} as UiUpdateStatus;
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  const reply = cmd === "ui_update_status" ? { id, ok: status } : { id, error: "unexpected" };
  document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify(reply) }));
});

describe("UiUpdateSection", () => {
  it("writes the running and bundled builds with a dot, and the prepared package as it is named", async () => {
    localStorage.setItem("tidewell-lang", "en");
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(createElement(UiUpdateSection)));
    await act(async () => {});
    const text = host.textContent ?? "";
    expect(text).toContain("Current UI · 0.2.4.2");
    expect(text).toContain("Bundled UI 0.2.3.1");
    expect(text).toContain("Prepared · 0.2.5+3");
    act(() => root.unmount());
  });
});
