import { readJson } from "./storage";

export const SHORTCUT_ACTIONS = [
  "nextArticle", "prevArticle", "toggleStar", "toggleRead", "refreshAll", "toggleZen", "focusSearch", "fullscreen",
] as const;
export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];
export type ShortcutMap = Record<ShortcutAction, string>;

export const SHORTCUTS_KEY = "tidewell-shortcuts";

export const defaultShortcuts = (): ShortcutMap => ({
  nextArticle: "j", prevArticle: "k", toggleStar: "s", toggleRead: "u",
  refreshAll: "r", toggleZen: "f", focusSearch: "/", fullscreen: "F11",
});

export function readShortcuts(): ShortcutMap {
  const out = defaultShortcuts();
  const raw = readJson(SHORTCUTS_KEY);
  if (raw && typeof raw === "object" && !Array.isArray(raw)) {
    for (const a of SHORTCUT_ACTIONS) {
      const v = (raw as Record<string, unknown>)[a];
      if (typeof v === "string" && v) out[a] = v;
    }
  }
  return out;
}
