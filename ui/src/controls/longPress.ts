import type { TouchEvent as ReactTouchEvent, MouseEvent as ReactMouseEvent } from "react";

/** Touch handlers that open the same menu as a right-click after a 500 ms press. */
export function longPressHandlers(onLongPress: (p: { x: number; y: number }) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let start = { x: 0, y: 0 };
  let fired = false;
  const cancel = () => {
    if (timer) clearTimeout(timer);
    timer = undefined;
  };
  return {
    onTouchStart(e: ReactTouchEvent) {
      const t = e.touches[0];
      if (!t) return;
      start = { x: t.clientX, y: t.clientY };
      fired = false;
      cancel();
      timer = setTimeout(() => {
        fired = true;
        navigator.vibrate?.(10);
        onLongPress(start);
      }, 500);
    },
    onTouchMove(e: ReactTouchEvent) {
      const t = e.touches[0];
      if (!t) return;
      const dx = t.clientX - start.x;
      const dy = t.clientY - start.y;
      if (dx * dx + dy * dy > 100) cancel();
    },
    onTouchEnd: cancel,
    onTouchCancel: cancel,
    onClickCapture(e: ReactMouseEvent) {
      if (fired) {
        fired = false;
        e.preventDefault();
        e.stopPropagation();
      }
    },
  };
}
