import type { ShortcutMap } from "../prefs/shortcuts";

export type KeyCommand =
  | "fullscreen" | "nextArticle" | "prevArticle" | "toggleStar" | "toggleRead" | "refreshAll" | "toggleZen" | "focusSearch" | "escape" | null;

export interface KeyContext {
  key: string;
  meta: boolean;
  ctrl: boolean;
  alt: boolean;
  inTextField: boolean;
  inListbox: boolean;
  drawerOpen: boolean;
}

/** Which shortcut a key press means, or none. Keys compare exactly, case included. */
export function keyCommand(map: ShortcutMap, k: KeyContext): KeyCommand {
  const mod = k.meta || k.ctrl || k.alt;
  // A one-character fullscreen key must stay typeable in a text field.
  if (k.key === map.fullscreen && !mod && !(k.inTextField && k.key.length === 1)) return "fullscreen";
  if (k.drawerOpen || mod || k.inTextField || k.inListbox) return null;
  if (k.key === "Escape") return "escape";
  for (const action of ["nextArticle", "prevArticle", "toggleStar", "toggleRead", "refreshAll", "toggleZen", "focusSearch"] as const) {
    if (k.key === map[action]) return action;
  }
  return null;
}

export function keyContextOf(e: KeyboardEvent, drawerOpen: boolean): KeyContext {
  const t = e.target instanceof Element ? e.target : null;
  const tag = t?.tagName;
  const inTextField = !!t && (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (t as HTMLElement).isContentEditable);
  const inListbox = !!t && (!!t.closest('[role="listbox"]') || t.getAttribute("aria-haspopup") === "listbox");
  return { key: e.key, meta: e.metaKey, ctrl: e.ctrlKey, alt: e.altKey, inTextField, inListbox, drawerOpen };
}

/** Next or previous row from the open one; held at the ends. */
export function stepIndex(ids: number[], openId: number | null, dir: 1 | -1): number | null {
  if (ids.length === 0) return null;
  const i = openId === null ? -1 : ids.indexOf(openId);
  if (dir === 1) return Math.min(ids.length - 1, i + 1);
  return i <= 0 ? 0 : i - 1;
}
