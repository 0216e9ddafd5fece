import { useEffect, useRef, useState } from "react";
import { Check } from "lucide-react";
import { NativeApi } from "../api/native";
import { OverlayPortal } from "../controls/Overlay";
import { usePresence, useDismissOnOutsidePointer } from "../controls/presence";
import { useTexts } from "../i18n";
import { uiScale } from "../prefs/appearance";

export type SortMode = "alpha" | "added" | "custom";
export type SortDir = "asc" | "desc";

/** The feed list's order, kept in the settings, and the place of its popover while that is open. */
export function useFeedSort(onFeedsChanged: () => void) {
  const [mode, setMode] = useState<SortMode>("alpha");
  const [dir, setDir] = useState<SortDir>("asc");
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);

  useEffect(() => {
    NativeApi.getSetting("feed_sort_mode")
      .then((v) => (v === "alpha" || v === "added" || v === "custom") && setMode(v))
      .catch(() => {});
    NativeApi.getSetting("feed_sort_dir")
      .then((v) => (v === "asc" || v === "desc") && setDir(v))
      .catch(() => {});
  }, []);

  const save = (m: SortMode, d: SortDir) => {
    setMode(m);
    setDir(d);
    Promise.all([NativeApi.setSetting("feed_sort_mode", m), NativeApi.setSetting("feed_sort_dir", d)])
      .catch(() => {})
      .finally(onFeedsChanged);
  };

  /** Opens the popover under the sort button, or closes it when it is open. */
  const toggle = (button: HTMLElement) => {
    if (at) return setAt(null);
    const s = uiScale();
    const r = button.getBoundingClientRect();
    const W = window.innerWidth / s;
    const H = window.innerHeight / s;
    setAt({ left: Math.max(8, Math.min(r.left / s, W - 192 - 8)), top: Math.max(8, Math.min(r.bottom / s + 6, H - 200 - 8)) });
  };

  return { mode, dir, save, at, toggle, close: () => setAt(null) };
}

export type FeedSort = ReturnType<typeof useFeedSort>;

export function FeedSortPopover({ sort }: { sort: FeedSort }) {
  const t = useTexts();
  const pop = usePresence(sort.at !== null);
  const ref = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePointer(sort.at !== null, ref, sort.close);
  if (!pop.mounted || !sort.at) return null;
  return (
    <OverlayPortal>
    <div ref={ref} data-state={pop.state} className="popover fixed z-[800] w-48 rounded-xl border border-line bg-panel p-1.5 text-sm shadow-xl" style={{ left: sort.at.left, top: sort.at.top }}>
      {(["added", "alpha", "custom"] as const).map((m) => (
        <button key={m} type="button" onClick={() => sort.save(m, sort.dir)} className="flex h-8 w-full items-center rounded-lg px-2.5 text-left hover:bg-accent-soft">
          <span className="flex-1">{m === "added" ? t.sidebar.sortModeAdded : m === "alpha" ? t.sidebar.sortModeAlpha : t.sidebar.sortModeCustom}</span>
          {sort.mode === m ? <Check size={14} className="text-accent" /> : null}
        </button>
      ))}
      <div className="my-1 h-px bg-line" />
      <div className="flex gap-1 px-1">
        {(["asc", "desc"] as const).map((d) => (
          <button key={d} type="button" onClick={() => sort.save(sort.mode, d)} className={`h-7 flex-1 rounded-md text-xs ${sort.dir === d ? "bg-accent-soft font-semibold text-accent" : "text-muted hover:bg-accent-soft/60"}`}>
            {d === "asc" ? t.sidebar.sortDirAsc : t.sidebar.sortDirDesc}
          </button>
        ))}
      </div>
      {sort.mode === "custom" ? <p className="px-2.5 pb-1 pt-2 text-xs text-muted">{t.sidebar.sortCustomHint}</p> : null}
    </div>
    </OverlayPortal>
  );
}
