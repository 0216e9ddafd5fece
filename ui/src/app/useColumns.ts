import { useEffect, useRef, useState } from "react";
import { uiScale } from "../prefs/appearance";
import {
  fitColumns, LIST_LIMITS, READER_MIN, onPanePrefsChange, readColumn, readPanePrefs, saveColumns, SIDEBAR_LIMITS, updatePanePrefs,
} from "../layout/layoutMode";

/**
 * The widths of the panes: the sidebar and list columns of three panes, the split of two panes, the width of the
 * island that holds them, and the dragging of their separators.
 */
export function useColumns() {
  const [sideW, setSideW] = useState(() => readColumn("col.sidebar"));
  const [listW, setListW] = useState(() => readColumn("col.list"));
  const [ratio, setRatio] = useState(() => readPanePrefs().twoPaneRatio);
  useEffect(() => onPanePrefsChange((p) => setRatio(p.twoPaneRatio)), []);
  const [dragging, setDragging] = useState(false);
  const [containerW, setContainerW] = useState(() => window.innerWidth / uiScale() - 20);
  const island = useRef<HTMLDivElement>(null);
  const dragStart = useRef({ side: 0, list: 0, ratio: 50 });
  const moved = useRef<number | null>(null);

  useEffect(() => {
    const el = island.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setContainerW(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  useEffect(() => {
    if (dragging) return;
    const f = fitColumns(containerW, sideW, listW);
    if (f.sidebar !== sideW) setSideW(f.sidebar);
    if (f.list !== listW) setListW(f.list);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [containerW]);

  const W = containerW;
  const dragCol = (which: "side" | "list") => ({
    onStart: () => {
      dragStart.current = { side: sideW, list: listW, ratio };
      setDragging(true);
    },
    onMove: (d: number) => {
      const s = dragStart.current;
      if (which === "side") {
        const max = Math.max(SIDEBAR_LIMITS.min, Math.min(SIDEBAR_LIMITS.max, W - s.list - 8 - READER_MIN));
        setSideW(Math.min(max, Math.max(SIDEBAR_LIMITS.min, s.side + d)));
      } else {
        const max = Math.max(LIST_LIMITS.min, Math.min(LIST_LIMITS.max, W - s.side - 8 - READER_MIN));
        setListW(Math.min(max, Math.max(LIST_LIMITS.min, s.list + d)));
      }
    },
    onEnd: () => {
      setDragging(false);
      setSideW((sw) => {
        setListW((lw) => {
          saveColumns(sw, lw);
          return lw;
        });
        return sw;
      });
    },
  });

  /** The separator of two panes, which moves their split between 30 and 70 per cent. */
  const ratioDrag = {
    onStart: () => {
      dragStart.current = { side: sideW, list: listW, ratio };
      setDragging(true);
    },
    onMove: (d: number) => {
      moved.current = Math.min(70, Math.max(30, dragStart.current.ratio + (d / Math.max(1, W - 8)) * 100));
      setRatio(moved.current);
    },
    onEnd: () => {
      setDragging(false);
      // The ratio the last move set: a key press starts, moves and ends in one handler, before a render.
      if (moved.current !== null) updatePanePrefs({ twoPaneRatio: moved.current });
      moved.current = null;
    },
  };

  return { island, containerW, sideW, listW, ratio, dragging, dragCol, ratioDrag };
}
