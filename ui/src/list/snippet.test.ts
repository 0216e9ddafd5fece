import { describe, expect, it } from "vitest";
import { splitSnippet, visibleRange } from "./snippet";

describe("snippets", () => {
  it("keeps other markup as text", () => {
    expect(splitSnippet("a <b>x</b> <mark>hit</mark> and <mark>two</mark>")).toEqual([
      { text: "a <b>x</b> ", marked: false },
      { text: "hit", marked: true },
      { text: " and ", marked: false },
      { text: "two", marked: true },
    ]);
  });
  it.each([
    // The article's own "<mark>" arrives as entities: text, not a match.
    ["a &lt;mark&gt;<mark>quay</mark>&lt;/mark&gt;", [["a <mark>", false], ["quay", true], ["</mark>", false]]],
    ["&lt;<mark>b&gt;</mark> &amp; &amp;lt;", [["<", false], ["b>", true], [" & &lt;", false]]],
    ["tide &amp; quay", [["tide & quay", false]]],
  ])("shows the text of %s as it was written", (snippet, parts) => {
    expect(splitSnippet(snippet).map((p) => [p.text, p.marked])).toEqual(parts);
  });
  it("builds only a screenful of 5,000 rows", () => {
    const r = visibleRange(88 * 2500, 880, 5000);
    expect(r.end - r.start).toBe(22);
    expect(visibleRange(0, 880, 3)).toEqual({ start: 0, end: 3 });
  });
});
