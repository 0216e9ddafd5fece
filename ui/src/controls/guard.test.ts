// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { useGuard } from "./guard";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Mounts a component that holds the hook and records what it was told. */
function mount() {
  const log: string[] = [];
  let last!: ReturnType<typeof useGuard>;
  function Holder() {
    last = useGuard(
      () => log.push("start"),
      (text) => log.push(`fail: ${text}`),
    );
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(createElement(Holder)));
  return { log, now: () => last };
}

/** An action that runs until it is let go. */
function held() {
  let release!: (err?: Error) => void;
  const done = new Promise<void>((resolve, reject) => (release = (err) => (err ? reject(err) : resolve())));
  return { action: () => done, release };
}

describe("useGuard", () => {
  it("drops a call made while another runs, and is busy until it ends", async () => {
    const { log, now } = mount();
    const first = held();
    let second = 0;
    let running!: Promise<void>;
    await act(async () => {
      running = now().guard(first.action);
      void now().guard(async () => void second++);
    });
    expect(now().busy).toBe(true);
    await act(async () => {
      first.release();
      await running;
    });
    expect(now().busy).toBe(false);
    expect(second).toBe(0);
    expect(log).toEqual(["start"]);
  });

  it("reports a failure's text, and lets the next call run", async () => {
    const { log, now } = mount();
    await act(() => now().guard(() => Promise.reject(new Error("disk full"))));
    await act(() => now().guard(async () => void log.push("ran")));
    expect(log).toEqual(["start", "fail: disk full", "start", "ran"]);
    expect(now().busy).toBe(false);
  });
});
