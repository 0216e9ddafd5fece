// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it } from "vitest";
import type { RuleRow } from "../api/types";
import { RulesPage } from "./RulesPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: every call waits until the test lets its answer go.
type Held = { cmd: string; args: Record<string, unknown>; reply: (ok: unknown) => void };
let held: Held[] = [];
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  const reply = (ok: unknown) => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ok }) }));
  held.push({ cmd, args, reply });
});

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));
const rule = (id: number, pattern: string): RuleRow => ({
  id,
  field: "title",
  match_type: "contains",
  pattern,
  action: "mark_read",
  enabled: true,
  priority: 0,
  created_at: 1,
});

function calls(cmd: string): Held[] {
  return held.filter((h) => h.cmd === cmd);
}

async function answer(h: Held, ok: unknown) {
  h.reply(ok);
  await settle();
}

async function mount(first: RuleRow[]) {
  const root = document.createElement("div");
  document.body.append(root);
  act(() => createRoot(root).render(createElement(RulesPage, { notify: () => {} })));
  await settle();
  await answer(calls("list_rules")[0], first);
  const pattern = root.querySelector<HTMLInputElement>("input:not([type])")!;
  const type = async (text: string) => {
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(pattern, text);
      pattern.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await settle();
  };
  const add = async (text: string) => {
    await type(text);
    const buttons = root.querySelectorAll<HTMLButtonElement>("button:not([aria-label])");
    act(() => buttons[buttons.length - 1].click());
    await settle();
  };
  const remove = async (pattern: string) => {
    const row = [...root.querySelectorAll("li")].find((li) => li.querySelector(".font-mono")?.textContent === pattern)!;
    act(() => row.querySelector<HTMLButtonElement>("button")!.click());
    await settle();
  };
  const shown = () => [...root.querySelectorAll("li .font-mono")].map((e) => e.textContent);
  return { pattern, type, add, remove, shown };
}

beforeEach(() => {
  held = [];
});

describe("RulesPage", () => {
  it("shows the latest reload's rules even when an earlier reload answers after it", async () => {
    const page = await mount([rule(1, "old")]);
    await page.add("alpha");
    await answer(calls("add_rule")[0], rule(2, "alpha"));
    await page.add("beta");
    await answer(calls("add_rule")[1], rule(3, "beta"));
    const [, first, second] = calls("list_rules");
    // "old" was deleted between the two reloads.
    await answer(second, [rule(2, "alpha"), rule(3, "beta")]);
    await answer(first, [rule(1, "old"), rule(2, "alpha")]);
    expect(page.shown()).toEqual(["alpha", "beta"]);
  });

  it("keeps a rule deleted while a reload is out from coming back with that reload", async () => {
    const page = await mount([rule(1, "old"), rule(2, "keep")]);
    await page.add("alpha");
    await answer(calls("add_rule")[0], rule(3, "alpha"));
    await page.remove("old");
    await answer(calls("delete_rule")[0], null);
    const [, before, after] = calls("list_rules");
    await answer(before, [rule(1, "old"), rule(2, "keep"), rule(3, "alpha")]);
    expect(after).toBeDefined();
    await answer(after, [rule(2, "keep"), rule(3, "alpha")]);
    expect(page.shown()).toEqual(["keep", "alpha"]);
  });

  it.each([
    ["left as sent", null, ""],
    ["typed anew since", "second", "second"],
    ["typed back to the same text", "alpha", ""],
  ])("empties the pattern after an add only while it holds what was sent (%s)", async (_, typed, left) => {
    const page = await mount([]);
    await page.add("alpha");
    expect(calls("add_rule")[0].args.pattern).toBe("alpha");
    if (typed !== null) await page.type(typed);
    await answer(calls("add_rule")[0], rule(1, "alpha"));
    expect(page.pattern.value).toBe(left);
  });
});
