// The few shapes that AI replies use: headings, bullet lists, bold and code spans. Everything is shown as
// text; no markup from a reply is ever interpreted.

export type Block = { kind: "heading"; text: string } | { kind: "list"; items: string[] } | { kind: "para"; text: string };
export type Inline = { kind: "text" | "bold" | "code"; text: string };

const HEADING = /^#{1,4}\s+(.+)$/;
const BULLET = /^\s*[-*]\s+(.+)$/;

export function parseBlocks(source: string): Block[] {
  const blocks: Block[] = [];
  let para: string[] | null = null;
  let list: string[] | null = null;
  const endPara = () => {
    if (para) blocks.push({ kind: "para", text: para.join(" ") });
    para = null;
  };
  const endList = () => {
    if (list) blocks.push({ kind: "list", items: list });
    list = null;
  };
  for (const raw of source.split("\n")) {
    const line = raw.trimEnd();
    const h = HEADING.exec(line);
    const b = h ? null : BULLET.exec(line);
    if (h) {
      endPara();
      endList();
      blocks.push({ kind: "heading", text: h[1] });
    } else if (b) {
      endPara();
      (list ??= []).push(b[1]);
    } else if (!line.trim()) {
      endPara();
      endList();
    } else {
      endList();
      (para ??= []).push(line);
    }
  }
  endPara();
  endList();
  return blocks;
}

export function parseInline(text: string): Inline[] {
  return text
    .split(/(\*\*[^*\n]+\*\*|`[^`\n]+`)/)
    .filter((piece) => piece !== "")
    .map((piece): Inline => {
      if (piece.length > 4 && piece.startsWith("**") && piece.endsWith("**")) return { kind: "bold", text: piece.slice(2, -2) };
      if (piece.length > 2 && piece.startsWith("`") && piece.endsWith("`")) return { kind: "code", text: piece.slice(1, -1) };
      return { kind: "text", text: piece };
    });
}
