import { readKey, writeKey, removeKey } from "../../prefs/storage";

// Placement of the floating AI windows and the pins that bring selection translations back with their article.

export interface SelectionWindow {
  id: number;
  text: string;
  left: number;
  top: number;
  width: number;
  height: number | null;
  pinned: boolean;
  lang: string;
  started: boolean;
  minimized: boolean;
  ballX: number;
  ballY: number;
}

export interface PinnedTranslation {
  text: string;
  left: number;
  top: number;
  width: number;
  height?: number;
  lang: string;
  minimized?: true;
  ballX?: number;
  ballY?: number;
}

export const PIN_PREFIX = "tidewell.seltrans.pin.";
export const SEL_WIDTH = 320;

/** Where the interpretation window opens for a click at (x, y) in window pixels. */
export function interpretRect(x: number, y: number, scale: number, W: number, H: number) {
  const width = Math.min(480, W - 16);
  const est = Math.min(0.7 * H, 520);
  const left = Math.min(Math.max(8, x / scale - width / 2), W - width - 8);
  const top = Math.min(Math.max(56, y / scale + 8), Math.max(8, H - est - 8));
  return { left, top, width };
}

/** Where the n-th open selection window goes; the cascade repeats every three windows. */
export function selectionRect(baseX: number, baseY: number, n: number, W: number, H: number) {
  const offset = (n % 3) * 28;
  const width = Math.min(SEL_WIDTH, W - 16);
  const est = Math.min(0.7 * H, 420);
  const left = Math.max(8, Math.min(baseX, W - width - 8) + offset);
  const top = Math.max(8, Math.min(Math.max(56, baseY) + offset, Math.max(8, H - est - 8)));
  return { left, top, width };
}

/** Keeps a moved window inside the view. */
export function clampMove(left: number, top: number, width: number, height: number, W: number, H: number) {
  return { left: Math.min(Math.max(0, left), Math.max(0, W - width)), top: Math.min(Math.max(0, top), Math.max(0, H - height)) };
}

export function toPins(windows: SelectionWindow[]): PinnedTranslation[] {
  return windows
    .filter((w) => w.pinned)
    .map((w) => ({
      text: w.text,
      left: w.left,
      top: w.top,
      width: w.width,
      ...(w.height !== null ? { height: w.height } : {}),
      lang: w.lang,
      ...(w.minimized ? { minimized: true as const, ballX: w.ballX, ballY: w.ballY } : {}),
    }));
}

/** Reads stored pins; a single entry is accepted, and entries without text or position are dropped. */
export function parsePins(raw: string | null, lang: string, nextId: () => number): SelectionWindow[] {
  if (!raw) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  const list = Array.isArray(value) ? value : value && typeof value === "object" ? [value] : [];
  const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
  return list.flatMap((e): SelectionWindow[] => {
    if (!e || typeof e !== "object") return [];
    const p = e as Record<string, unknown>;
    if (typeof p.text !== "string" || !p.text || !num(p.left) || !num(p.top)) return [];
    return [
      {
        id: nextId(),
        text: p.text,
        left: p.left,
        top: p.top,
        width: num(p.width) ? p.width : SEL_WIDTH,
        height: num(p.height) ? p.height : null,
        pinned: true,
        lang: typeof p.lang === "string" && p.lang ? p.lang : lang,
        started: true,
        minimized: p.minimized === true,
        ballX: num(p.ballX) ? p.ballX : p.left,
        ballY: num(p.ballY) ? p.ballY : p.top,
      },
    ];
  });
}

export function loadPins(articleId: number, lang: string, nextId: () => number): SelectionWindow[] {
  return parsePins(readKey(PIN_PREFIX + articleId), lang, nextId);
}

export function savePins(articleId: number, windows: SelectionWindow[]): void {
  const pins = toPins(windows);
  try {
    if (pins.length) writeKey(PIN_PREFIX + articleId, JSON.stringify(pins));
    else removeKey(PIN_PREFIX + articleId);
  } catch {
    // A full or refused storage only loses the pin.
  }
}
