// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PREVIEW_SWAP_MS, useDrawerNav, type DrawerNav } from "./drawerNav";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Page = "general" | "appearance" | "rules";

function mount(previews = true) {
  let last!: DrawerNav<Page>;
  function Holder() {
    last = useDrawerNav<Page>("general", previews);
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(createElement(Holder)));
  const state = () => ({ opened: last.opened, preview: last.preview, shown: last.shown });
  return { nav: () => last, state, unmount: () => act(() => root.unmount()) };
}

const run = (f: () => void) => act(f);
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("useDrawerNav", () => {
  it("previews at once, then retracts the preview before showing the next entry's", () => {
    const { nav, state } = mount();
    expect(state()).toEqual({ opened: null, preview: null, shown: "general" });
    run(() => nav().hover("appearance"));
    expect(state()).toEqual({ opened: null, preview: "appearance", shown: "appearance" });
    run(() => nav().hover("rules"));
    // Retracted, still holding the last content while it slides away.
    expect(state()).toEqual({ opened: null, preview: null, shown: "appearance" });
    wait(PREVIEW_SWAP_MS - 1);
    expect(state().preview).toBe(null);
    wait(1);
    expect(state()).toEqual({ opened: null, preview: "rules", shown: "rules" });
    // Hovering the entry already previewed changes nothing.
    run(() => nav().hover("rules"));
    wait(PREVIEW_SWAP_MS);
    expect(state().preview).toBe("rules");
  });

  it("drops a pending preview when the pointer leaves the list, a page is clicked or the drawer closes", () => {
    const cases: [string, (n: DrawerNav<Page>) => void, Page | null][] = [
      ["leave", (n) => n.leave(), null],
      ["click", (n) => n.click("general"), "general"],
      ["close", (n) => n.reset(), null],
    ];
    for (const [what, act_, opened] of cases) {
      const { nav, state, unmount } = mount();
      run(() => nav().hover("appearance"));
      run(() => nav().hover("rules"));
      run(() => act_(nav()));
      wait(PREVIEW_SWAP_MS * 2);
      expect(state().preview, what).toBe(null);
      expect(state().opened, what).toBe(opened);
      unmount();
    }
  });

  it("ignores hovering while a page is opened; a click on the opened entry closes only the page", () => {
    const { nav, state } = mount();
    run(() => nav().click("rules"));
    run(() => nav().hover("appearance"));
    wait(PREVIEW_SWAP_MS);
    expect(state()).toEqual({ opened: "rules", preview: null, shown: "rules" });
    run(() => nav().click("rules"));
    expect(state()).toEqual({ opened: null, preview: null, shown: "rules" });
    run(() => nav().openWith("appearance"));
    expect(state().opened).toBe("appearance");
    run(() => nav().closePage());
    expect(state()).toEqual({ opened: null, preview: null, shown: "appearance" });
  });

  it("never previews in the one-pane layout", () => {
    const { nav, state } = mount(false);
    run(() => nav().hover("appearance"));
    wait(PREVIEW_SWAP_MS);
    expect(state()).toEqual({ opened: null, preview: null, shown: "general" });
    run(() => nav().click("appearance"));
    expect(state().opened).toBe("appearance");
  });

  it("counts a page shown again as a new showing, and a preview that is clicked open as the same one", () => {
    // Each step, then whether the page on show is a new showing (its data is asked for again).
    const cases: [string, (n: DrawerNav<Page>) => void, boolean][] = [
      ["open a page", (n) => n.click("rules"), true],
      ["close it", (n) => n.closePage(), false],
      ["open it again", (n) => n.click("rules"), true],
      ["close the drawer", (n) => n.reset(), false],
      ["the drawer opens on it", (n) => n.openWith("rules"), true],
      ["another page replaces it", (n) => n.click("appearance"), true],
      ["close it", (n) => n.closePage(), false],
      ["preview it", (n) => n.hover("appearance"), true],
      ["click the preview open", (n) => n.click("appearance"), false],
      ["close it", (n) => n.click("appearance"), false],
      ["preview it again", (n) => n.hover("appearance"), true],
    ];
    const { nav } = mount();
    for (const [what, step, fresh] of cases) {
      const before = nav().showing;
      run(() => step(nav()));
      expect(nav().showing !== before, what).toBe(fresh);
    }
  });

  it("leaves no timer behind when it unmounts", () => {
    const { nav, unmount } = mount();
    run(() => nav().hover("appearance"));
    run(() => nav().hover("rules"));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
