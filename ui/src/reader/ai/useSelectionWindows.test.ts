// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { useSelectionWindows } from "./useSelectionWindows";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: each translation answers one piece and ends.
const asked: string[] = [];
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  asked.push(cmd);
  const send = (name: string, detail: unknown) => document.dispatchEvent(new CustomEvent(name, { detail: JSON.stringify(detail) }));
  send("quillmoor:channel", { channel: args.channel, message: { type: "delta", text: "潮水" } });
  send("quillmoor:channel", { channel: args.channel, message: { type: "done" } });
  send("quillmoor:reply", { id, ok: "潮水" });
});

function mount() {
  let last!: ReturnType<typeof useSelectionWindows>;
  function Holder() {
    last = useSelectionWindows(7, "zh", () => "中文");
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(createElement(Holder)));
  return () => last;
}

const fresh = { text: "the tide", left: 40, top: 60, width: 320, height: null, pinned: false, lang: "zh", started: false, minimized: false, ballX: 40, ballY: 60 };
const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

describe("selection windows", () => {
  it.each([
    ["Run", (w: ReturnType<typeof mount>) => w().run(w().windows[0])],
    // Minimised before Run, then brought back: the request it sends is shown, not the hint to press Run.
    ["restored from a ball", (w: ReturnType<typeof mount>) => (w().patch(w().windows[0].id, { minimized: true }), w().restore(w().windows[0]))],
  ])("a window whose request was sent shows its answer: %s", async (_, send) => {
    localStorage.clear();
    asked.length = 0;
    const wins = mount();
    act(() => wins().open(fresh));
    act(() => send(wins));
    await settle();
    const w = wins().windows[0];
    expect(asked).toEqual(["ai_translate_selection_stream"]);
    expect([w.started, w.minimized]).toEqual([true, false]);
    expect(wins().results[w.id]).toEqual({ chunks: ["潮水"], busy: false, error: null });
  });
});
