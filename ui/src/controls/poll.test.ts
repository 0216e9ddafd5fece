import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pollAfterAnswers } from "./poll";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

/** An ask whose answers are let go one by one; `asked` counts the asks. */
function service() {
  const pending: { resolve: (v: string) => void; reject: (e: Error) => void }[] = [];
  const ask = vi.fn(() => new Promise<string>((resolve, reject) => pending.push({ resolve, reject })));
  return { ask, pending };
}

describe("pollAfterAnswers", () => {
  it("asks again only once the last answer is in, and then after the full wait", async () => {
    const { ask, pending } = service();
    const taken: string[] = [];
    const stop = pollAfterAnswers(ask, (v) => taken.push(v), 2500);
    await vi.advanceTimersByTimeAsync(2500);
    expect(ask).toHaveBeenCalledTimes(1);
    // A service that takes 18 s to answer is not asked again meanwhile.
    await vi.advanceTimersByTimeAsync(18_000);
    expect(ask).toHaveBeenCalledTimes(1);
    pending[0].resolve("waiting");
    await vi.advanceTimersByTimeAsync(2499);
    expect(ask).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ask).toHaveBeenCalledTimes(2);
    // A failure is passed over, and the next ask waits as after an answer.
    pending[1].reject(new Error("down"));
    await vi.advanceTimersByTimeAsync(2500);
    expect(ask).toHaveBeenCalledTimes(3);
    expect(taken).toEqual(["waiting"]);
    stop();
  });

  it("drops the answer that arrives after it stopped, and asks no more", async () => {
    const { ask, pending } = service();
    const taken: string[] = [];
    const stop = pollAfterAnswers(ask, (v) => taken.push(v), 2500);
    await vi.advanceTimersByTimeAsync(2500);
    stop();
    pending[0].resolve("done");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(taken).toEqual([]);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
