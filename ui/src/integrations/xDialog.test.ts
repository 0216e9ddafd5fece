// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { XSubscriptionDialog } from "./QuickDialogs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side of the page's event channel, as far as the dialog asks it; the cookies' save answers with the
// native side's own (Chinese-only) report.
const asked: { cmd: string; args: Record<string, unknown> }[] = [];
const answers: Record<string, unknown> = {
  get_x_auth: false,
  docker_version: "27.0.1",
  set_x_auth: "登录态已保存，下次点「一键部署」时生效",
};
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  asked.push({ cmd, args });
  document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ok: answers[cmd] ?? null }) }));
});

function type(input: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("XSubscriptionDialog", () => {
  it.each([
    ["en", "Login cookies saved."],
    ["zh", "登录 Cookie 已保存。"],
  ] as const)("names its cookie fields and confirms a save in the interface's language (%s)", async (lang, saved) => {
    setLanguage(lang);
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () =>
      root.render(createElement(XSubscriptionDialog, { open: true, onClose: () => {}, subscribe: async () => null, busy: false })),
    );
    const token = document.querySelector<HTMLInputElement>("input[placeholder=auth_token]")!;
    const ct0 = document.querySelector<HTMLInputElement>("input[placeholder=ct0]")!;
    expect([token?.getAttribute("aria-label"), ct0?.getAttribute("aria-label")]).toEqual(["auth_token", "ct0"]);
    await act(async () => {
      type(token, "tok-1");
      type(ct0, "c-2");
    });
    const save = [...document.querySelectorAll("button")].find((b) => b.textContent === (lang === "zh" ? "保存 Cookie" : "Save cookies"))!;
    await act(async () => save.click());
    expect(asked[asked.length - 1]).toEqual({ cmd: "set_x_auth", args: { authToken: "tok-1", ct0: "c-2" } });
    const lines = [...document.querySelectorAll("p")].map((p) => p.textContent);
    expect(lines).toContain(saved);
    expect(lines).not.toContain(answers.set_x_auth);
    await act(async () => root.unmount());
    host.remove();
  });
});
