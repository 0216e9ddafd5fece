// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { useInterpret } from "./useInterpret";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: no stored results; every stream answers one piece and ends at once.
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  const send = (name: string, detail: unknown) => document.dispatchEvent(new CustomEvent(name, { detail: JSON.stringify(detail) }));
  if (cmd === "ai_article_results") return send("quillmoor:reply", { id, ok: [] });
  send("quillmoor:channel", { channel: args.channel, message: { type: "delta", text: `${cmd} reply` } });
  send("quillmoor:channel", { channel: args.channel, message: { type: "done" } });
  send("quillmoor:reply", { id, ok: null });
});

function mount() {
  let last!: ReturnType<typeof useInterpret>;
  function Holder() {
    last = useInterpret();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(createElement(Holder)));
  return () => last;
}

// Answers arrive as events within the call; what is left are the promise steps and the buffer's flush timer.
const settle = () => act(() => vi.runAllTimersAsync());

describe("interpretation window", () => {
  it("regenerating clears the chat, its error and the half-typed question", async () => {
    vi.useFakeTimers();
    const ai = mount();
    act(() => ai().open(7, "English"));
    await settle();
    act(() => ai().setInput("What about the tides?"));
    act(() => ai().send());
    await settle();
    expect(ai().chat.map((m) => m.role)).toEqual(["user", "assistant"]);
    act(() => ai().setInput("And the moon"));

    act(() => void ai().rerun("English"));
    expect(ai().chat).toEqual([]);
    expect(ai().chatError).toBeNull();
    expect(ai().input).toBe("");
    await settle();
    vi.useRealTimers();
  });
});
