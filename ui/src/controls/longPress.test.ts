import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MouseEvent as ReactMouseEvent, TouchEvent as ReactTouchEvent } from "react";
import { longPressHandlers } from "./longPress";

const touch = (el: object, x: number, y: number) => ({ currentTarget: el, touches: [{ clientX: x, clientY: y }] }) as unknown as ReactTouchEvent;
const click = (el: object) => {
  const e = { currentTarget: el, preventDefault: vi.fn(), stopPropagation: vi.fn() };
  return e as typeof e & ReactMouseEvent;
};

describe("longPressHandlers", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal("navigator", { vibrate: vi.fn() });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  // Each step may use the handlers of a new render, as a row renders again while it is pressed.
  const cases: { name: string; drift: number; held: number; rerender: boolean; opens: boolean }[] = [
    { name: "a still press opens the menu", drift: 0, held: 500, rerender: false, opens: true },
    { name: "a press released early opens nothing", drift: 0, held: 499, rerender: false, opens: false },
    { name: "a drift of 10 px still counts", drift: 10, held: 500, rerender: true, opens: true },
    { name: "a drift beyond 10 px opens nothing", drift: 11, held: 500, rerender: false, opens: false },
    { name: "a drift is seen across a new render", drift: 11, held: 500, rerender: true, opens: false },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const el = {};
      const onMenu = vi.fn();
      const first = longPressHandlers(onMenu);
      first.onTouchStart(touch(el, 100, 200));
      const later = c.rerender ? longPressHandlers(onMenu) : first;
      later.onTouchMove(touch(el, 100 + c.drift, 200));
      vi.advanceTimersByTime(c.held);
      if (c.held < 500) later.onTouchEnd(touch(el, 100, 200));
      vi.advanceTimersByTime(1000);
      expect(onMenu).toHaveBeenCalledTimes(c.opens ? 1 : 0);
      if (c.opens) expect(onMenu).toHaveBeenCalledWith({ x: 100, y: 200 });
    });
  }

  it("swallows the one click that ends a fired press, even after the menu rendered the row again", () => {
    const el = {};
    const onMenu = vi.fn();
    longPressHandlers(onMenu).onTouchStart(touch(el, 5, 5));
    vi.advanceTimersByTime(500);
    const afterMenu = longPressHandlers(onMenu);
    afterMenu.onTouchEnd(touch(el, 5, 5));
    const ending = click(el);
    afterMenu.onClickCapture(ending);
    expect(ending.preventDefault).toHaveBeenCalled();
    expect(ending.stopPropagation).toHaveBeenCalled();
    const next = click(el);
    afterMenu.onClickCapture(next);
    expect(next.preventDefault).not.toHaveBeenCalled();
    // Another element's click is never swallowed for it.
    const other = click({});
    afterMenu.onClickCapture(other);
    expect(other.preventDefault).not.toHaveBeenCalled();
  });
});
