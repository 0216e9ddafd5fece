import type { TouchEvent as ReactTouchEvent, MouseEvent as ReactMouseEvent } from "react";

interface Press {
  timer: ReturnType<typeof setTimeout> | undefined;
  start: { x: number; y: number };
  fired: boolean;
}

// The handlers are made afresh on every render, and opening the menu renders the row again between the
// press and the click that ends it; the state of a press therefore belongs to the pressed element.
const presses = new WeakMap<EventTarget, Press>();

function pressOf(el: EventTarget): Press {
  let p = presses.get(el);
  if (!p) {
    p = { timer: undefined, start: { x: 0, y: 0 }, fired: false };
    presses.set(el, p);
  }
  return p;
}

function cancel(p: Press | undefined) {
  if (p?.timer) clearTimeout(p.timer);
  if (p) p.timer = undefined;
}

/** Touch handlers that open the same menu as a right-click after a 500 ms press. */
export function longPressHandlers(onLongPress: (p: { x: number; y: number }) => void) {
  return {
    onTouchStart(e: ReactTouchEvent) {
      const t = e.touches[0];
      if (!t) return;
      const p = pressOf(e.currentTarget);
      cancel(p);
      p.start = { x: t.clientX, y: t.clientY };
      p.fired = false;
      p.timer = setTimeout(() => {
        p.timer = undefined;
        p.fired = true;
        navigator.vibrate?.(10);
        onLongPress(p.start);
      }, 500);
    },
    onTouchMove(e: ReactTouchEvent) {
      const t = e.touches[0];
      const p = presses.get(e.currentTarget);
      if (!t || !p) return;
      const dx = t.clientX - p.start.x;
      const dy = t.clientY - p.start.y;
      if (dx * dx + dy * dy > 100) cancel(p);
    },
    onTouchEnd: (e: ReactTouchEvent) => cancel(presses.get(e.currentTarget)),
    onTouchCancel: (e: ReactTouchEvent) => cancel(presses.get(e.currentTarget)),
    onClickCapture(e: ReactMouseEvent) {
      const p = presses.get(e.currentTarget);
      if (p?.fired) {
        p.fired = false;
        e.preventDefault();
        e.stopPropagation();
      }
    },
  };
}
