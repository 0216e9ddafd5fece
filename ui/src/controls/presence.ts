import { useEffect, useRef, useState, type RefObject } from "react";
import { pushEscapeLayer } from "./escapeLayers";

/**
 * The value, or while it is null the last value it had: what a view that fades out keeps showing until it is gone.
 */
export function useHeld<T>(value: T | null | undefined): T | undefined {
  const held = useRef<T | undefined>(undefined);
  if (value !== null && value !== undefined) held.current = value;
  return held.current;
}

/** Keeps a floating element mounted while it animates closed; `state` drives its transition. */
export function usePresence(open: boolean, delay = 170): { mounted: boolean; state: "open" | "closed" } {
  const [mounted, setMounted] = useState(open);
  const [state, setState] = useState<"open" | "closed">(open ? "open" : "closed");
  useEffect(() => {
    let raf1 = 0;
    let raf2 = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (open) {
      setMounted(true);
      // Two frames, so that the closed style is painted before the transition to open.
      raf1 = requestAnimationFrame(() => {
        raf2 = requestAnimationFrame(() => setState("open"));
      });
      // Frames stop while the window is hidden; the element must still end up open.
      timer = setTimeout(() => setState("open"), 50);
    } else {
      setState("closed");
      timer = setTimeout(() => setMounted(false), delay);
    }
    return () => {
      cancelAnimationFrame(raf1);
      cancelAnimationFrame(raf2);
      if (timer) clearTimeout(timer);
    };
  }, [open, delay]);
  return { mounted, state };
}

export function useDismissOnOutsidePointer(active: boolean, ref: RefObject<HTMLElement>, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!active) return;
    const handler = (e: PointerEvent) => {
      const target = e.target;
      if (!(target instanceof Element)) return;
      if (ref.current?.contains(target)) return;
      if (target.closest("[data-popover-keep],[data-popover-trigger]")) return;
      close.current();
    };
    document.addEventListener("pointerdown", handler, true);
    return () => document.removeEventListener("pointerdown", handler, true);
  }, [active, ref]);
}

/** While active, the element is a layer that Escape closes, above every layer opened before it. */
export function useEscape(active: boolean, onEscape: () => void): void {
  const fn = useRef(onEscape);
  fn.current = onEscape;
  useEffect(() => {
    if (!active) return;
    return pushEscapeLayer(() => fn.current());
  }, [active]);
}

/**
 * The tooltip of a button that opens a popover: none while the popover is open, since the window draws a tooltip
 * above everything on the page and it would cover the popover.
 */
export const triggerTooltip = (open: boolean, text: string) => (open ? undefined : text);
