// @vitest-environment happy-dom
import { act, createElement } from "react";
import type { Feed } from "../api/types";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { useClassification } from "./useClassification";
import { useDigests } from "./useDigests";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The native side of the page's event channel. A streamed command sends its pieces on its channel, then "done";
// a command named in `failing` answers that error instead.
const failing: Record<string, string> = {};
const invoked: { cmd: string; args: Record<string, unknown> }[] = [];
// While set, a digest stream waits here for the test to let it run.
let holding: (() => void)[] | null = null;
const reply = (detail: unknown) => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: JSON.stringify(detail) }));
const send = (channel: number, message: unknown) =>
  document.dispatchEvent(new CustomEvent("quillmoor:channel", { detail: JSON.stringify({ channel, message }) }));
document.addEventListener("quillmoor:invoke", (event) => {
  const { id, cmd, args } = JSON.parse((event as CustomEvent).detail);
  invoked.push({ cmd, args });
  if (failing[cmd]) return reply({ id, error: failing[cmd] });
  const answer = () => reply({ id, ok: cmd === "count_unread_in_range" ? 2 : cmd === "list_digests" ? [] : null });
  if (cmd === "ai_unread_digest_stream") {
    const run = () => {
      send(args.channel, { type: "delta", text: "The quay opens at dawn." });
      send(args.channel, { type: "done" });
      answer();
    };
    if (holding) holding.push(run);
    else run();
    return;
  }
  answer();
});

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

function mount<T>(hook: () => T) {
  let last!: T;
  function Holder() {
    last = hook();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(createElement(Holder)));
  return {
    now: () => last,
    rerender: () => act(() => root.render(createElement(Holder))),
    unmount: () => act(() => root.unmount()),
  };
}

afterEach(() => {
  for (const k of Object.keys(failing)) delete failing[k];
  invoked.length = 0;
  holding = null;
  setLanguage("en");
});

describe("classification toast", () => {
  it("is worded in the language of the moment the run ends", async () => {
    setLanguage("en");
    const told: string[] = [];
    const held = mount(() => useClassification((text) => told.push(text)));
    const done = (payload: string) =>
      act(() => void document.dispatchEvent(new CustomEvent("quillmoor:event", { detail: JSON.stringify({ event: "ai:classify-done", payload }) })));
    await done("done:3");
    setLanguage("zh");
    await done("done:5");
    await done("error: 没有可用的标签");
    expect(told).toEqual(["Classified 3 articles", "已分类 5 篇文章", "没有可用的标签"]);
    held.unmount();
  });
});

describe("digest generation", () => {
  it.each([
    ["a failed stream", "ai_unread_digest_stream", "AI 调用失败: 401"],
    ["a failed save", "save_digest", "摘要内容为空，不保存"],
  ])("shows %s as the failure's text form", async (_name, cmd, message) => {
    failing[cmd] = message;
    const held = mount(() => useDigests(true, 24, null));
    await act(() => held.now().generate());
    expect(held.now().error).toBe(`Error: ${message}`);
    expect(held.now().busy).toBe(false);
    held.unmount();
  });

  it("saves a digest under the feed it began with, even when a new feed has taken that feed's id since", async () => {
    const harbour = { id: 7, url: "https://harbour.example/rss", created_at: 100 };
    let feed: Pick<Feed, "id" | "url" | "created_at"> = harbour;
    holding = [];
    const held = mount(() => useDigests(true, 24, 7, feed));
    await settle();
    let generated!: Promise<void>;
    act(() => void (generated = held.now().generate()));
    await settle();
    // The harbour feed is removed and a new feed is given id 7 while the briefing is written.
    feed = { id: 7, url: "https://quay.example/rss", created_at: 200 };
    held.rerender();
    expect(holding).toHaveLength(1);
    for (const run of holding.splice(0)) run();
    await act(() => generated);
    const save = invoked.find((c) => c.cmd === "save_digest");
    expect(save?.args).toMatchObject({ feedId: 7, feedUrl: harbour.url, feedCreatedAt: harbour.created_at });
    held.unmount();
  });
});
