// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { anchorFromRange, nodePath, paintMarks, resolveNodePath } from "./marks";
import type { Mark } from "../api/types";

function body(html: string): HTMLElement {
  const el = document.createElement("div");
  el.innerHTML = html;
  document.body.append(el);
  return el;
}

function markFor(root: HTMLElement, id: number, textNode: Node, from: number, to: number, kind: "highlight" | "note" = "highlight"): Mark {
  const r = document.createRange();
  r.setStart(textNode, from);
  r.setEnd(textNode, to);
  const a = anchorFromRange(root, r)!;
  return {
    id, article_id: 1, kind, color: "#f5c518", style: "marker", note: kind === "note" ? "n" : "",
    start_path: a.startPath, start_offset: a.startOffset, end_path: a.endPath, end_offset: a.endOffset, quote: a.quote,
    created_at: 0, updated_at: 0,
  };
}

const marked = (root: HTMLElement) =>
  Array.from(root.querySelectorAll("span.qm-mark")).map((s) => `${(s as HTMLElement).dataset.markId}:${s.textContent}`);

describe("mark anchoring", () => {
  it("round-trips node paths", () => {
    const root = body("<p>a<b>bc</b></p><p>d</p>");
    const b = root.querySelector("b")!.firstChild!;
    expect(nodePath(root, b)).toBe("0/1/0");
    expect(resolveNodePath(root, "0/1/0")).toBe(b);
    expect(resolveNodePath(root, "0/5")).toBeNull();
    expect(resolveNodePath(root, "x")).toBeNull();
  });

  it("marks the selected one of repeated words, every time the body is painted", () => {
    const root = body("<p>the cat and the dog and the end</p>");
    const text = root.querySelector("p")!.firstChild!;
    const second = markFor(root, 1, text, 12, 15); // the second "the"
    const third = markFor(root, 2, text, 24, 27); // the third "the"
    paintMarks(root, [third, second]);
    expect(marked(root)).toEqual(["1:the", "2:the"]);
    const spans = root.querySelectorAll("span.qm-mark");
    expect(spans[0].previousSibling?.textContent).toBe("the cat and ");
    paintMarks(root, [second, third]);
    expect(marked(root)).toEqual(["1:the", "2:the"]);
    expect(root.textContent).toBe("the cat and the dog and the end");
  });

  it("falls back to the quote when the body changed, and spans paragraphs", () => {
    const root = body("<p>first para</p>\n<p>second para</p>");
    const r = document.createRange();
    r.setStart(root.querySelectorAll("p")[0].firstChild!, 6);
    r.setEnd(root.querySelectorAll("p")[1].firstChild!, 6);
    const a = anchorFromRange(root, r)!;
    const m: Mark = { id: 7, article_id: 1, kind: "note", color: "#7ede86", style: "marker", note: "x", start_path: a.startPath, start_offset: a.startOffset, end_path: a.endPath, end_offset: a.endOffset, quote: a.quote, created_at: 0, updated_at: 0 };
    paintMarks(root, [m]);
    expect(marked(root)).toEqual(["7:para", "7:second"]);
    expect(root.querySelectorAll("sup.qm-note-mark").length).toBe(1);
    // A rebuilt body (full text fetched) no longer fits the path; the quote is found instead.
    const rebuilt = body("<div><h1>Title</h1><p>first para</p>\n<p>second para</p></div>");
    paintMarks(rebuilt, [{ ...m, start_path: "9/9", end_path: "9/9" }]);
    expect(marked(rebuilt)).toEqual(["7:para", "7:second"]);
  });

  it("ignores a path whose text is not the quote", () => {
    const root = body("<p>alpha beta alpha</p>");
    const text = root.querySelector("p")!.firstChild!;
    const m = markFor(root, 3, text, 11, 16);
    paintMarks(root, [{ ...m, start_offset: 0, end_offset: 5, quote: "beta " }]);
    expect(marked(root)).toEqual(["3:beta "]);
  });
});
