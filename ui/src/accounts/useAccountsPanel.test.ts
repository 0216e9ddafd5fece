// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { useAccountsPanel } from "./useAccountsPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: the feed list answers at once, the account lists when the test lets them go.
const heldAccounts: ((ok: unknown[]) => void)[] = [];
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd } = JSON.parse((event as CustomEvent).detail);
  const reply = (ok: unknown) => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify({ id, ok }) }));
  if (cmd === "list_accounts") heldAccounts.push(reply);
  else reply(cmd === "list_feeds" ? [] : null);
});

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

describe("useAccountsPanel", () => {
  it("shows the lists of the reload after an action even when the panel's first lists answer later", async () => {
    localStorage.clear();
    let last!: ReturnType<typeof useAccountsPanel>;
    function Holder() {
      last = useAccountsPanel(() => {});
      return null;
    }
    act(() => createRoot(document.createElement("div")).render(createElement(Holder)));
    await settle();
    // An account removed while the panel's first lists are still out.
    let acted!: Promise<void>;
    act(() => void (acted = last.act(async () => {})));
    await settle();
    expect(heldAccounts).toHaveLength(2);
    heldAccounts[1]([]);
    await act(() => acted);
    heldAccounts[0]([{ id: 1, name: "Harbour office" }]);
    await settle();
    expect(last.accounts).toEqual([]);
  });
});
