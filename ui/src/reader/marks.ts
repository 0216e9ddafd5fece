import type { Mark, PenStyle } from "../api/types";
import { readJson, writeKey } from "../prefs/storage";

export interface MarkAnchor {
  startPath: string;
  startOffset: number;
  endPath: string;
  endOffset: number;
  quote: string;
}

export const penPalette = ["#f5c518", "#7ede86", "#6ec3ff", "#ff9db0", "#d3a6ff"];
export interface PenSettings {
  color: string;
  style: PenStyle;
}

export function readPen(): PenSettings {
  const raw = readJson("tidewell-pen") as Partial<PenSettings> | null;
  const color = raw && typeof raw.color === "string" && /^#[0-9a-fA-F]{6}$/.test(raw.color) ? raw.color : penPalette[0];
  const style: PenStyle = raw && (raw.style === "underline" || raw.style === "wavy") ? raw.style : "marker";
  return { color, style };
}

export function savePen(p: PenSettings): void {
  writeKey("tidewell-pen", JSON.stringify(p));
}

export function nodePath(root: Node, node: Node): string | null {
  const parts: number[] = [];
  let cur: Node | null = node;
  while (cur && cur !== root) {
    const parent: Node | null = cur.parentNode;
    if (!parent) return null;
    parts.unshift(Array.prototype.indexOf.call(parent.childNodes, cur));
    cur = parent;
  }
  return cur === root ? parts.join("/") : null;
}

export function resolveNodePath(root: Node, path: string): Node | null {
  if (path === "") return root;
  let cur: Node = root;
  for (const piece of path.split("/")) {
    if (!/^\d+$/.test(piece)) return null;
    const i = Number(piece);
    if (i >= cur.childNodes.length) return null;
    cur = cur.childNodes[i];
  }
  return cur;
}

export function anchorFromRange(root: Node, range: Range): MarkAnchor | null {
  if (range.collapsed || !root.contains(range.commonAncestorContainer)) return null;
  const startPath = nodePath(root, range.startContainer);
  const endPath = nodePath(root, range.endContainer);
  if (startPath === null || endPath === null) return null;
  return { startPath, startOffset: range.startOffset, endPath, endOffset: range.endOffset, quote: range.toString() };
}

/** Text nodes of the body in document order, leaving out the note signs that painting adds. */
function textNodes(root: Node): Text[] {
  const out: Text[] = [];
  const doc = root.ownerDocument ?? document;
  const walker = doc.createTreeWalker(root, 4 /* SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if ((n.parentNode as Element | null)?.closest?.(".qm-note-mark")) continue;
    out.push(n as Text);
  }
  return out;
}

/** The position of a range end in the body's running text, or none when the end does not fit. */
function textPosition(nodes: Text[], container: Node | null, offset: number): number | null {
  if (!container) return null;
  const max = container.nodeType === 3 ? (container as Text).data.length : container.childNodes.length;
  if (offset < 0 || offset > max) return null;
  let total = 0;
  if (container.nodeType === 3) {
    for (const t of nodes) {
      if (t === container) return total + offset;
      total += t.data.length;
    }
    return null;
  }
  // An element end: the text of every node that lies before the child at `offset`.
  const target = offset < container.childNodes.length ? container.childNodes[offset] : null;
  for (const t of nodes) {
    const before = target
      ? (t.compareDocumentPosition(target) & 4) /* FOLLOWING */ !== 0 && !target.contains(t)
      : container.contains(t) || (t.compareDocumentPosition(container) & 4) === 0;
    if (!before) break;
    total += t.data.length;
  }
  return total;
}

export interface ResolvedMark {
  mark: Mark;
  start: number;
  end: number;
}

/**
 * Finds every mark in the bare body (no painted marks) before any is painted. A stored path counts
 * only where the text it covers is the quote, so a repeated word is marked where it was selected;
 * otherwise the first occurrence of the quote is taken.
 */
export function resolveMarks(root: Node, marks: Mark[]): ResolvedMark[] {
  const nodes = textNodes(root);
  const full = nodes.map((t) => t.data).join("");
  const out: ResolvedMark[] = [];
  for (const mark of marks) {
    let start = textPosition(nodes, resolveNodePath(root, mark.start_path), mark.start_offset);
    let end = textPosition(nodes, resolveNodePath(root, mark.end_path), mark.end_offset);
    if (start === null || end === null || end <= start || full.slice(start, end) !== mark.quote) {
      const at = mark.quote ? full.indexOf(mark.quote) : -1;
      if (at < 0) continue;
      start = at;
      end = at + mark.quote.length;
    }
    out.push({ mark, start, end });
  }
  return out;
}

export function strokeStyle(kind: string, style: string, color: string): Partial<CSSStyleDeclaration> {
  if (kind === "note") return { borderBottom: `1px solid ${color}80` };
  if (style === "underline") return { borderBottom: `2px solid ${color}` };
  if (style === "wavy")
    return { textDecorationLine: "underline", textDecorationStyle: "wavy", textDecorationColor: color, textDecorationThickness: "1.5px", textUnderlineOffset: "3px" };
  return { backgroundColor: `${color}4D` };
}

export function clearMarks(root: HTMLElement): void {
  root.querySelectorAll("sup.qm-note-mark").forEach((s) => s.remove());
  root.querySelectorAll("span.qm-mark").forEach((s) => s.replaceWith(...Array.from(s.childNodes)));
  root.normalize();
}

/** Wraps one running-text span [start, end) of the body; whitespace-only pieces get no span. */
function wrap(root: HTMLElement, r: ResolvedMark): void {
  const doc = root.ownerDocument;
  let total = 0;
  let last: HTMLElement | null = null;
  for (const t of textNodes(root)) {
    const len = t.data.length;
    const from = Math.max(r.start, total);
    const to = Math.min(r.end, total + len);
    const nodeStart = total;
    total += len;
    if (to <= from || !t.data.trim()) continue;
    let piece = t;
    if (to - nodeStart < len) piece.splitText(to - nodeStart);
    if (from - nodeStart > 0) piece = piece.splitText(from - nodeStart);
    const span = doc.createElement("span");
    span.className = "qm-mark";
    span.dataset.markId = String(r.mark.id);
    span.dataset.kind = r.mark.kind;
    Object.assign(span.style, strokeStyle(r.mark.kind, r.mark.style, r.mark.color));
    piece.replaceWith(span);
    span.append(piece);
    last = span;
    if (total >= r.end) break;
  }
  if (last && r.mark.kind === "note") {
    const sup = doc.createElement("sup");
    sup.className = "qm-note-mark";
    sup.dataset.markId = String(r.mark.id);
    sup.textContent = "✎";
    last.after(sup);
  }
}

export function paintMarks(root: HTMLElement, marks: Mark[]): void {
  clearMarks(root);
  const resolved = resolveMarks(root, marks);
  for (const r of resolved) wrap(root, r);
}
