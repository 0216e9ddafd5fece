// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { FeatherSlider, featherValue } from "./FeatherSlider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const TRACK = 200;

function mount(value = 0) {
  const commits: number[] = [];
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const render = (v: number) =>
    act(() => root.render(createElement(FeatherSlider, { value: v, label: "Feather", onChange: (n: number) => commits.push(n) })));
  render(value);
  const el = host.querySelector<HTMLElement>('[role="slider"]')!;
  el.setPointerCapture = () => {};
  el.getBoundingClientRect = () => ({ left: 0, width: TRACK, top: 0, height: 20, right: TRACK, bottom: 20, x: 0, y: 0, toJSON: () => ({}) });
  const pointer = (type: string, share: number, buttons = 1) =>
    act(() => {
      el.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, buttons, pointerId: 1, pointerType: "mouse", clientX: share * TRACK }));
    });
  const key = (k: string) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
  const shown = () => Number(el.getAttribute("aria-valuenow"));
  return { commits, pointer, key, shown, render, el };
}

describe("featherValue", () => {
  it("rounds a share of the track to steps of 5 within 0 to 100", () => {
    const cases: [number, number][] = [[0.62, 60], [0.63, 65], [0.625, 65], [0, 0], [1, 100], [-0.3, 0], [1.4, 100], [0.024, 0], [0.026, 5]];
    for (const [share, want] of cases) expect(featherValue(share), String(share)).toBe(want);
  });
});

describe("FeatherSlider", () => {
  it("shows the value while dragging and commits it once, on release", () => {
    const s = mount(20);
    s.pointer("pointerdown", 0.1);
    s.pointer("pointermove", 0.4);
    s.pointer("pointermove", 0.62);
    expect(s.shown()).toBe(60);
    expect(s.el.getAttribute("aria-valuetext")).toBe("60%");
    expect(s.commits).toEqual([]);
    s.pointer("pointerup", 0.62, 0);
    // The capture that the release gives up ends nothing a second time.
    s.pointer("lostpointercapture", 0.62, 0);
    expect(s.commits).toEqual([60]);
  });

  it("ends a drag on a mouse move with no button held, and when the window loses focus", () => {
    const s = mount();
    s.pointer("pointerdown", 0.3);
    s.pointer("pointermove", 0.8, 0);
    expect(s.commits).toEqual([30]);
    s.pointer("pointerdown", 0.5);
    act(() => void window.dispatchEvent(new Event("blur")));
    s.pointer("pointermove", 0.9);
    expect(s.commits).toEqual([30, 50]);
  });

  it("keeps its shown value against an outside change during a drag, and takes it afterwards", () => {
    const s = mount(10);
    s.pointer("pointerdown", 0.5);
    s.render(80);
    expect(s.shown()).toBe(50);
    s.pointer("pointerup", 0.5, 0);
    s.render(85);
    expect(s.shown()).toBe(85);
  });

  it("commits each key at once, clamped", () => {
    const s = mount(95);
    const cases: [string, number][] = [["ArrowUp", 100], ["ArrowRight", 100], ["Home", 0], ["ArrowLeft", 0], ["ArrowDown", 0], ["End", 100], ["ArrowDown", 95]];
    for (const [k, want] of cases) {
      s.key(k);
      expect(s.shown(), k).toBe(want);
    }
    expect(s.commits).toEqual(cases.map(([, v]) => v));
  });
});
