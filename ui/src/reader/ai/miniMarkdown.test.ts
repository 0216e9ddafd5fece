import { describe, expect, it } from "vitest";
import { parseBlocks, parseInline } from "./miniMarkdown";

describe("mini markdown", () => {
  it("reads headings, bullet lists and joined paragraphs; numbered lines stay paragraph text", () => {
    const src = "## 译文  \nFirst line\nsecond line\n\n- one\n  * two\nafter list\n1. numbered\n#### Deep\n##### not a heading";
    expect(parseBlocks(src)).toEqual([
      { kind: "heading", text: "译文" },
      { kind: "para", text: "First line second line" },
      { kind: "list", items: ["one", "two"] },
      { kind: "para", text: "after list 1. numbered" },
      { kind: "heading", text: "Deep" },
      { kind: "para", text: "##### not a heading" },
    ]);
  });

  it("cuts bold and code spans and keeps every other character literally", () => {
    expect(parseInline("a **word** and `x < y && z` <b>no</b> ****")).toEqual([
      { kind: "text", text: "a " },
      { kind: "bold", text: "word" },
      { kind: "text", text: " and " },
      { kind: "code", text: "x < y && z" },
      { kind: "text", text: " <b>no</b> ****" },
    ]);
  });
});
