import { useEffect, useRef } from "react";
import type { ArticleListItem } from "../api/types";
import { toggleFullscreen } from "../frame/fullscreen";
import type { LayoutMode } from "../layout/layoutMode";
import type { ShortcutMap } from "../prefs/shortcuts";
import { keyCommand, keyContextOf, stepIndex } from "./keyboard";
import type { useArticles } from "./useArticles";

export interface ShortcutKeyState {
  shortcuts: ShortcutMap;
  settingsOpen: boolean;
  art: ReturnType<typeof useArticles>;
  layout: LayoutMode;
  zen: boolean;
  refreshAll: () => Promise<void>;
  openRow: (row: ArticleListItem) => void;
  closeReader: () => void;
  setZen: React.Dispatch<React.SetStateAction<boolean>>;
}

/**
 * The window's keyboard shortcuts, and no page context menu outside text fields. The handlers are added once and
 * read the state of the latest render.
 */
export function useShortcutKeys(state: ShortcutKeyState): void {
  const keyState = useRef(state);
  keyState.current = state;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = keyState.current;
      const cmd = keyCommand(s.shortcuts, keyContextOf(e, s.settingsOpen));
      if (!cmd) return;
      const rows = s.art.articles;
      const openRowIn = rows.find((r) => r.id === s.art.selectedId);
      switch (cmd) {
        case "fullscreen":
          e.preventDefault();
          void toggleFullscreen();
          break;
        case "nextArticle":
        case "prevArticle": {
          const i = stepIndex(rows.map((r) => r.id), s.art.selectedId, cmd === "nextArticle" ? 1 : -1);
          if (i === null) return;
          e.preventDefault();
          if (rows[i].id !== s.art.selectedId) s.openRow(rows[i]);
          break;
        }
        case "toggleStar":
          if (openRowIn) s.art.toggleStar(openRowIn);
          break;
        case "toggleRead":
          if (openRowIn) s.art.toggleRead(openRowIn);
          break;
        case "refreshAll":
          void s.refreshAll();
          break;
        case "toggleZen":
          if (s.art.selectedId === null) break;
          if (s.layout === "panes2") s.closeReader();
          else s.setZen((z) => !z);
          break;
        case "focusSearch":
          e.preventDefault();
          document.getElementById("tdwl-search")?.focus();
          break;
        case "escape":
          // An Escape that closed a dialog, a popover or a floating window is spent.
          if (e.defaultPrevented) break;
          if (s.layout === "panes2" && s.art.selectedId !== null) s.closeReader();
          else if (s.zen) s.setZen(false);
          break;
      }
    };
    const onMenu = (e: MouseEvent) => {
      const el = e.target instanceof Element ? e.target : null;
      if (el && (el.closest("input, textarea") || (el as HTMLElement).isContentEditable)) return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", onMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", onMenu);
    };
  }, []);
}
