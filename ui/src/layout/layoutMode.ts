import { useEffect, useState } from "react";
import { uiScale } from "../prefs/appearance";
import { readJson, readKey, writeKey } from "../prefs/storage";

export type LayoutMode = "pages" | "panes2" | "panes3";

export function layoutModeFor(w: number, h: number): LayoutMode {
  if (Math.min(w, h) < 420) return "pages";
  const mode = w < h ? (w < 520 ? "pages" : w < 820 ? "panes2" : "panes3") : h < 520 ? "pages" : h < 560 ? "panes2" : "panes3";
  // Three panes only where the reader keeps its minimum beside the narrowest sidebar and list.
  return mode === "panes3" && w < PANES3_MIN_WIDTH ? "panes2" : mode;
}

export function currentLayoutMode(): LayoutMode {
  const s = uiScale();
  return layoutModeFor(window.innerWidth / s, window.innerHeight / s);
}

export function useLayoutMode(): LayoutMode {
  const [mode, setMode] = useState<LayoutMode>(currentLayoutMode);
  useEffect(() => {
    let raf = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const update = () => setMode(currentLayoutMode());
    const schedule = () => {
      cancelAnimationFrame(raf);
      raf = requestAnimationFrame(update);
      clearTimeout(timer);
      timer = setTimeout(update, 180);
    };
    window.addEventListener("resize", schedule);
    window.addEventListener("orientationchange", schedule);
    window.visualViewport?.addEventListener("resize", schedule);
    const mq = window.matchMedia?.("(orientation: portrait)");
    mq?.addEventListener?.("change", schedule);
    return () => {
      cancelAnimationFrame(raf);
      clearTimeout(timer);
      window.removeEventListener("resize", schedule);
      window.removeEventListener("orientationchange", schedule);
      window.visualViewport?.removeEventListener("resize", schedule);
      mq?.removeEventListener?.("change", schedule);
    };
  }, []);
  return mode;
}

export const SIDEBAR_LIMITS = { min: 180, max: 420, def: 240 };
export const LIST_LIMITS = { min: 280, max: 600, def: 360 };
export const READER_MIN = 340;
export const ZEN_PEEK = 56;
/** The window width (interface pixels) that holds both columns at their narrowest, two separators and the reader
 * at its minimum, inside the three-pane container's margins and border (10 px and 1 px on each side). */
export const PANES3_MIN_WIDTH = SIDEBAR_LIMITS.min + LIST_LIMITS.min + 8 + READER_MIN + 22;
/** The sidebar column while the sidebar is collapsed to its icon strip. */
export const SIDEBAR_COLLAPSED = 56;

export function readColumn(key: "col.sidebar" | "col.list"): number {
  const lim = key === "col.sidebar" ? SIDEBAR_LIMITS : LIST_LIMITS;
  const n = Number(readKey(key));
  if (!Number.isFinite(n) || n <= 0) return lim.def;
  return Math.min(lim.max, Math.max(lim.min, n));
}

export function saveColumns(sidebar: number, list: number): void {
  writeKey("col.sidebar", String(Math.round(sidebar)));
  writeKey("col.list", String(Math.round(list)));
}

/** Shrinks the columns so that the reader keeps its minimum; never widens them. */
export function fitColumns(W: number, sidebar: number, list: number): { sidebar: number; list: number } {
  const a = W - 8 - READER_MIN;
  if (a < 460) return { sidebar, list };
  const l = Math.min(list, Math.max(LIST_LIMITS.min, a - sidebar));
  const s = Math.min(sidebar, Math.max(SIDEBAR_LIMITS.min, a - l));
  return { sidebar: s, list: l };
}

export interface PaneLayoutPrefs {
  scheme: "auto" | "single";
  columns: [number, number, number];
  twoPaneRatio: number;
}

const PREFS_KEY = "quillmoor.mobile-layout";

export function parsePanePrefs(raw: unknown): PaneLayoutPrefs {
  const r = (raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {}) as Record<string, unknown>;
  const c = r.columns;
  const okCols =
    Array.isArray(c) && c.length === 3 && c.every((x) => typeof x === "number" && Number.isFinite(x)) &&
    c[0] >= 15 && c[1] >= 20 && c[2] >= 25 && Math.abs(c[0] + c[1] + c[2] - 100) <= 0.1;
  const ratio = typeof r.twoPaneRatio === "number" && Number.isFinite(r.twoPaneRatio) ? Math.min(70, Math.max(30, r.twoPaneRatio)) : 50;
  return {
    scheme: r.scheme === "single" ? "single" : "auto",
    columns: okCols ? (c as [number, number, number]) : [24, 32, 44],
    twoPaneRatio: ratio,
  };
}

let panePrefs: PaneLayoutPrefs | null = null;
const panePrefsSubscribers = new Set<(prefs: PaneLayoutPrefs) => void>();
export function readPanePrefs(): PaneLayoutPrefs {
  if (!panePrefs) panePrefs = parsePanePrefs(readJson(PREFS_KEY));
  return panePrefs;
}
/** Merges the change into the current record, stores the whole record and tells every subscriber. */
export function updatePanePrefs(change: Partial<PaneLayoutPrefs>): void {
  const next = { ...readPanePrefs(), ...change };
  panePrefs = next;
  writeKey(PREFS_KEY, JSON.stringify(next));
  for (const fn of [...panePrefsSubscribers]) fn(next);
}
export function onPanePrefsChange(fn: (prefs: PaneLayoutPrefs) => void): () => void {
  panePrefsSubscribers.add(fn);
  return () => panePrefsSubscribers.delete(fn);
}
