/**
 * Captures a primary-button press on its element and hands each move of that pointer to `onMove` until it is
 * released or cancelled, then calls `onEnd`. Answers false, capturing nothing, for any other button.
 */
export function capturePointer(e: React.PointerEvent, onMove: (ev: PointerEvent) => void, onEnd: () => void = () => {}): boolean {
  if (e.button !== 0) return false;
  const el = e.currentTarget as HTMLElement;
  el.setPointerCapture(e.pointerId);
  const up = () => {
    el.removeEventListener("pointermove", onMove);
    el.removeEventListener("pointerup", up);
    el.removeEventListener("pointercancel", up);
    onEnd();
  };
  el.addEventListener("pointermove", onMove);
  el.addEventListener("pointerup", up);
  el.addEventListener("pointercancel", up);
  return true;
}
