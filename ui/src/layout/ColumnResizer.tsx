import { useEffect, useRef } from "react";
import { currentLanguage } from "../i18n";
import { uiScale } from "../prefs/appearance";

/** A separator that reports horizontal travel in interface pixels; touch needs a 420 ms hold. */
export function ColumnResizer(props: {
  value: number;
  onStart: () => void;
  onMove: (d: number) => void;
  onEnd: () => void;
  width?: number;
}) {
  const st = useRef<{ id: number; x: number; y: number; active: boolean; timer?: ReturnType<typeof setTimeout> } | null>(null);
  const el = useRef<HTMLDivElement>(null);
  const label = currentLanguage() === "zh" ? "长按拖动调整栏宽" : "Hold and drag to resize columns";
  // Only the pointer that started the drag ends it: a second finger lifted meanwhile is not the first one's release.
  const end = (el: HTMLElement, pointerId?: number) => {
    const s = st.current;
    if (!s || (pointerId !== undefined && pointerId !== s.id)) return;
    clearTimeout(s.timer);
    st.current = null;
    delete el.dataset.resizing;
    if (s.active) props.onEnd();
  };
  const endRef = useRef(end);
  endRef.current = end;
  // A drag whose release happens outside the window (another window took the focus) would otherwise stay on.
  useEffect(() => {
    const blur = () => el.current && endRef.current(el.current);
    window.addEventListener("blur", blur);
    return () => window.removeEventListener("blur", blur);
  }, []);
  return (
    <div
      ref={el}
      role="separator"
      aria-orientation="vertical"
      aria-valuenow={Math.round(props.value)}
      aria-label={label}
      tabIndex={0}
      className="col-resizer h-full shrink-0"
      style={{ width: props.width ?? 4 }}
      onContextMenu={(e) => e.preventDefault()}
      onKeyDown={(e) => {
        if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
        e.preventDefault();
        props.onStart();
        props.onMove(e.key === "ArrowLeft" ? -12 : 12);
        props.onEnd();
      }}
      onPointerDown={(e) => {
        if (e.button !== 0 || st.current) return;
        const el = e.currentTarget;
        el.setPointerCapture(e.pointerId);
        const s = { id: e.pointerId, x: e.clientX, y: e.clientY, active: false, timer: undefined as ReturnType<typeof setTimeout> | undefined };
        st.current = s;
        const activate = () => {
          s.active = true;
          el.dataset.resizing = "";
          props.onStart();
        };
        if (e.pointerType === "touch") s.timer = setTimeout(activate, 420);
        else activate();
      }}
      onPointerMove={(e) => {
        const s = st.current;
        if (!s || s.id !== e.pointerId) return;
        if (!s.active) {
          if (Math.hypot(e.clientX - s.x, e.clientY - s.y) > 8) {
            clearTimeout(s.timer);
            st.current = null;
          }
          return;
        }
        props.onMove((e.clientX - s.x) / uiScale());
      }}
      onPointerUp={(e) => end(e.currentTarget, e.pointerId)}
      onPointerCancel={(e) => end(e.currentTarget, e.pointerId)}
      onLostPointerCapture={(e) => end(e.currentTarget, e.pointerId)}
    />
  );
}
