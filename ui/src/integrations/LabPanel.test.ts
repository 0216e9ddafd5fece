// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { LabPanel } from "./LabPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: the Docker question waits until the test answers it; everything else answers null at once.
let answerDocker: ((reply: { ok: unknown } | { error: string }) => void) | null = null;
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  const reply = (r: object) => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ...r }) }));
  if (cmd === "docker_version") answerDocker = reply;
  else reply({ ok: null });
});

describe("LabPanel", () => {
  it.each([
    ["a version", { ok: "27.0.1" }, "bg-green-500", "Docker installed"],
    ["no daemon", { ok: null }, "bg-red-500", "Docker not installed or not running"],
    ["a failed call", { error: "docker: connection refused" }, "bg-red-500", "Docker not installed or not running"],
  ])("shows red until Docker answers, then follows %s", async (_name, answer, colour, text) => {
    setLanguage("en");
    const host = document.createElement("div");
    const root = createRoot(host);
    act(() => root.render(createElement(LabPanel, { notify: () => {} })));
    // The status dot, by its colour class, and the text beside it.
    const status = () => {
      const dot = host.querySelector("span.h-2\\.5.rounded-full");
      return [["bg-red-500", "bg-green-500", "bg-line"].filter((c) => dot?.classList.contains(c)), dot?.nextElementSibling?.textContent];
    };
    expect(status()).toEqual([["bg-red-500"], "…"]);
    await act(async () => answerDocker!(answer));
    expect(status()).toEqual([[colour], text]);
    act(() => root.unmount());
  });
});
