// @vitest-environment happy-dom
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ColumnResizer } from "./ColumnResizer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function mount() {
  const log: string[] = [];
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      createElement(ColumnResizer, {
        value: 240,
        onStart: () => log.push("start"),
        onMove: (d: number) => log.push(`move ${d}`),
        onEnd: () => log.push("end"),
      }),
    ),
  );
  const sep = host.querySelector<HTMLElement>('[role="separator"]')!;
  sep.setPointerCapture = () => {};
  const pointer = (type: string, x: number, pointerType = "mouse", pointerId = 1) =>
    act(() => {
      sep.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId, pointerType, clientX: x, clientY: 0 }));
    });
  return { log, sep, pointer, unmount: () => act(() => root.unmount()) };
}

let current: ReturnType<typeof mount> | null = null;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  current?.unmount();
  current = null;
  vi.useRealTimers();
});

describe("column separator", () => {
  it.each([
    ["release ends the drag", (m: ReturnType<typeof mount>) => m.pointer("pointerup", 30), ["start", "move 30", "end"]],
    ["the window losing focus ends it", () => act(() => void window.dispatchEvent(new Event("blur"))), ["start", "move 30", "end"]],
  ])("%s", (_name, finish, expected) => {
    const m = (current = mount());
    m.pointer("pointerdown", 0);
    m.pointer("pointermove", 30);
    finish(m);
    m.pointer("pointermove", 60);
    expect(m.log).toEqual(expected);
  });

  it("a second finger put down and lifted leaves the first one's drag going", () => {
    const m = (current = mount());
    m.pointer("pointerdown", 0, "touch", 1);
    act(() => void vi.advanceTimersByTime(420));
    m.pointer("pointermove", 30, "touch", 1);
    m.pointer("pointerdown", 100, "touch", 2);
    m.pointer("pointerup", 100, "touch", 2);
    m.pointer("pointercancel", 100, "touch", 2);
    m.pointer("lostpointercapture", 100, "touch", 2);
    m.pointer("pointermove", 60, "touch", 1);
    m.pointer("pointerup", 60, "touch", 1);
    expect(m.log).toEqual(["start", "move 30", "move 60", "end"]);
  });

  it("a touch that moves before the hold resizes nothing", () => {
    const m = (current = mount());
    m.pointer("pointerdown", 0, "touch");
    m.pointer("pointermove", 10, "touch");
    m.pointer("pointerup", 10, "touch");
    expect(m.log).toEqual([]);
  });

  it("each arrow key is a whole drag of 12 px", () => {
    const m = (current = mount());
    act(() => {
      m.sep.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
      m.sep.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    });
    expect(m.log).toEqual(["start", "move -12", "end", "start", "move 12", "end"]);
  });
});
