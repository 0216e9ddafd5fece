// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { articleRow, useArticleAi } from "./useArticleAi";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side: the stored results of the article rows it still has; a stream answers one piece and ends.
let stored: { kind: string; lang: string; result: string }[] = [];
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  const send = (name: string, detail: unknown) => document.dispatchEvent(new CustomEvent(name, { detail: JSON.stringify(detail) }));
  if (cmd === "ai_article_results") return send("quillmoor:reply", { id, ok: stored });
  send("quillmoor:channel", { channel: args.channel, message: { type: "delta", text: "summary of the first article" } });
  send("quillmoor:channel", { channel: args.channel, message: { type: "done" } });
  send("quillmoor:reply", { id, ok: null });
});

const first = { id: 7, feed_id: 2, guid: "first", created_at: 100 };
const second = { id: 7, feed_id: 2, guid: "second", created_at: 160 };

function mount() {
  let last!: ReturnType<typeof useArticleAi>;
  function Holder({ article }: { article: typeof first }) {
    last = useArticleAi(article.id, articleRow(article));
    return null;
  }
  const root = createRoot(document.createElement("div"));
  const show = (article: typeof first) => act(() => root.render(createElement(Holder, { article })));
  return { show, ai: () => last };
}

const settle = () => act(() => vi.runAllTimersAsync());

describe("article AI panel", () => {
  // The first article is removed and a later one takes its id: what was made or dismissed for the first is not
  // the second's; the second's own stored result is shown.
  it.each([
    { what: "a finished summary", dismiss: false, later: [] as typeof stored, shown: undefined as string | undefined },
    { what: "a dismissed summary", dismiss: true, later: [{ kind: "summary", lang: "", result: "its own summary" }], shown: "its own summary" },
  ])("$what of a removed article does not follow its id to another article", async ({ dismiss, later, shown }) => {
    vi.useFakeTimers();
    stored = [];
    const { show, ai } = mount();
    show(first);
    await settle();
    act(() => ai().run(7, "summary", "English"));
    await settle();
    expect(ai().entry?.chunks.join("")).toBe("summary of the first article");
    if (dismiss) act(() => ai().dismiss(7));
    stored = later;
    show(second);
    await settle();
    expect(ai().entry?.chunks.join("")).toBe(shown);
    vi.useRealTimers();
  });
});
