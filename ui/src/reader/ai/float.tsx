import { useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { Sparkles } from "lucide-react";
import { capturePointer } from "../../controls/pointer";
import { uiScale } from "../../prefs/appearance";

// Shared behaviour of the floating AI windows: pointer drags in unscaled pixels and
// the round ball a window shrinks into.

export const viewSize = () => {
  const s = uiScale();
  return { W: window.innerWidth / s, H: window.innerHeight / s, s };
};

/**
 * Follows one pointer from its press. `onMove` gets the travel in unscaled pixels once it passes the
 * threshold; `onEnd` learns whether it ever did.
 */
export function followPointer(
  e: React.PointerEvent,
  threshold: number,
  onMove: (dx: number, dy: number) => void,
  onEnd: (moved: boolean) => void,
): void {
  const s = uiScale();
  const x0 = e.clientX;
  const y0 = e.clientY;
  let moved = false;
  const move = (ev: PointerEvent) => {
    const dx = (ev.clientX - x0) / s;
    const dy = (ev.clientY - y0) / s;
    if (!moved && Math.hypot(dx, dy) < threshold) return;
    moved = true;
    onMove(dx, dy);
  };
  capturePointer(e, move, () => onEnd(moved));
}

/** The ball's position for a window: its centre in the container's content coordinates, less the ball's radius. */
export function ballPosition(win: HTMLElement | null, container: HTMLElement | null, fallback: { x: number; y: number }) {
  if (!win) return fallback;
  const s = uiScale();
  const r = win.getBoundingClientRect();
  const cx = r.left + r.width / 2;
  const cy = r.top + r.height / 2;
  if (!container) return { x: cx / s - 18, y: cy / s - 18 };
  const c = container.getBoundingClientRect();
  return { x: (cx - c.left) / s + container.scrollLeft - 18, y: (cy - c.top) / s + container.scrollTop - 18 };
}

export function AiBall(props: {
  x: number;
  y: number;
  label: string;
  container: RefObject<HTMLElement>;
  onMove: (x: number, y: number) => void;
  onRestore: () => void;
  icon?: ReactNode;
}) {
  const [pos, setPos] = useState<{ x: number; y: number } | null>(null);
  const host = props.container.current;
  const x = pos?.x ?? props.x;
  const y = pos?.y ?? props.y;
  const ball = (
    <button
      type="button"
      data-seltools=""
      className={`ai-ball z-[45] flex h-9 w-9 items-center justify-center rounded-full bg-accent text-white shadow-lg ${host ? "absolute" : "fixed"}`}
      style={{ left: x, top: y }}
      title={props.label}
      aria-label={props.label}
      onPointerDown={(e) => {
        const start = { x, y };
        const maxX = (host ? host.scrollWidth : viewSize().W) - 36;
        const maxY = (host ? host.scrollHeight : viewSize().H) - 36;
        let last = start;
        followPointer(
          e,
          5,
          (dx, dy) => {
            last = { x: Math.min(Math.max(0, start.x + dx), maxX), y: Math.min(Math.max(0, start.y + dy), maxY) };
            setPos(last);
          },
          (moved) => {
            setPos(null);
            if (!moved) return props.onRestore();
            props.onMove(last.x, last.y);
          },
        );
      }}
    >
      {props.icon ?? <Sparkles size={16} />}
    </button>
  );
  return host ? createPortal(ball, host) : createPortal(ball, document.getElementById("root") ?? document.body);
}
