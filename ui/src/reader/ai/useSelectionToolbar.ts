import { useEffect, useRef, useState, type RefObject } from "react";
import { uiScale } from "../../prefs/appearance";

export interface ToolbarSpot {
  x: number;
  y: number;
  h: number;
  text: string;
}

/**
 * Where the toolbar goes for the selection's last line box `last` (client pixels), in unscaled pixels: just
 * right of the selection and centred on its line, kept inside the window; near the right edge it slides back
 * along the line.
 */
export function toolbarPlace(
  last: { top: number; bottom: number; right: number; height: number },
  s: number,
  innerW: number,
  innerH: number,
): Omit<ToolbarSpot, "text"> {
  const W = innerW / s;
  const H = innerH / s;
  const h = Math.min(36, Math.max(26, last.height));
  const x = (last.right + 6) / s;
  const y = (last.top + (last.height - h) / 2) / s;
  return { x: Math.min(Math.max(4, x), Math.max(4, W - 180)), y: Math.min(Math.max(4, y), Math.max(4, H - h - 4)), h };
}

/**
 * Shows the toolbar beside a selection inside the host: right after a mouse selection ends, or a second
 * after a keyboard selection stops changing.
 */
export function useSelectionToolbar(hostRef: RefObject<HTMLElement>) {
  const [spot, setSpot] = useState<ToolbarSpot | null>(null);
  const mouseDown = useRef(false);
  const pending = useRef<{ raf?: number; timer?: ReturnType<typeof setTimeout> }>({});

  useEffect(() => {
    const cancel = () => {
      if (pending.current.raf) cancelAnimationFrame(pending.current.raf);
      clearTimeout(pending.current.timer);
      pending.current = {};
    };
    const check = () => {
      const sel = window.getSelection();
      const host = hostRef.current;
      if (!sel || sel.isCollapsed || !sel.rangeCount || !host) return setSpot(null);
      const range = sel.getRangeAt(0);
      const text = sel.toString();
      if (!host.contains(range.commonAncestorContainer) || !text.trim()) return setSpot(null);
      const rects = range.getClientRects();
      const last = rects[rects.length - 1];
      if (!last) return;
      setSpot({ ...toolbarPlace(last, uiScale(), window.innerWidth, window.innerHeight), text: text.trim() });
    };
    const down = (e: MouseEvent) => {
      if (e.target instanceof Element && e.target.closest("[data-seltools]")) return;
      mouseDown.current = true;
      cancel();
      setSpot(null);
    };
    const up = () => {
      if (!mouseDown.current) return;
      mouseDown.current = false;
      cancel();
      pending.current.raf = requestAnimationFrame(check);
    };
    const change = () => {
      if (mouseDown.current) return;
      cancel();
      pending.current.timer = setTimeout(check, 1000);
    };
    document.addEventListener("mousedown", down, true);
    document.addEventListener("mouseup", up, true);
    document.addEventListener("selectionchange", change);
    return () => {
      cancel();
      document.removeEventListener("mousedown", down, true);
      document.removeEventListener("mouseup", up, true);
      document.removeEventListener("selectionchange", change);
    };
  }, [hostRef]);

  const hide = () => {
    window.getSelection()?.removeAllRanges();
    setSpot(null);
  };
  return { spot, hide };
}
