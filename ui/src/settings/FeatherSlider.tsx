import { useEffect, useRef, useState } from "react";

const STEP = 5;
const clampPercent = (v: number) => Math.min(100, Math.max(0, v));

/** A share of the track (0 to 1) as the slider's value: a whole percentage in steps of 5, from 0 to 100. */
export function featherValue(fraction: number): number {
  return clampPercent(Math.round((fraction * 100) / STEP) * STEP);
}

/**
 * The theme feather, 0 % to 100 % in steps of 5. A drag shows its value as it goes and commits it once, when it
 * ends; keys commit at once.
 */
export function FeatherSlider(props: { value: number; onChange: (v: number) => void; label: string }) {
  const [shown, setShown] = useState(props.value);
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ value: number } | null>(null);
  const el = useRef<HTMLDivElement>(null);
  const onChange = useRef(props.onChange);
  onChange.current = props.onChange;

  useEffect(() => {
    if (!drag.current) setShown(props.value);
  }, [props.value]);

  const at = (clientX: number) => {
    const r = el.current?.getBoundingClientRect();
    return r && r.width > 0 ? featherValue((clientX - r.left) / r.width) : shown;
  };
  const move = (v: number) => {
    if (!drag.current) return;
    drag.current.value = v;
    setShown(v);
  };
  const end = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    setDragging(false);
    onChange.current(d.value);
  };
  // A drag also ends when the window loses focus mid-way (a dialog, another window): no release reaches us then.
  useEffect(() => {
    if (!dragging) return;
    window.addEventListener("blur", end);
    return () => window.removeEventListener("blur", end);
    // `end` reads refs only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dragging]);
  const key = (v: number) => {
    const n = clampPercent(v);
    setShown(n);
    onChange.current(n);
  };

  return (
    <div className="flex items-center gap-3">
      <div
        ref={el}
        role="slider"
        tabIndex={0}
        aria-label={props.label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={shown}
        aria-valuetext={`${shown}%`}
        data-dragging={dragging ? "" : undefined}
        className="group relative flex h-5 w-40 shrink-0 cursor-pointer touch-none items-center outline-none"
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          e.currentTarget.focus();
          drag.current = { value: shown };
          setDragging(true);
          move(at(e.clientX));
        }}
        onPointerMove={(e) => {
          if (!drag.current) return;
          if (e.pointerType === "mouse" && e.buttons === 0) return end();
          move(at(e.clientX));
        }}
        onPointerUp={end}
        onPointerCancel={end}
        onLostPointerCapture={end}
        onKeyDown={(e) => {
          const steps: Record<string, number> = { ArrowRight: STEP, ArrowUp: STEP, ArrowLeft: -STEP, ArrowDown: -STEP };
          if (e.key === "Home") key(0);
          else if (e.key === "End") key(100);
          else if (e.key in steps) key(shown + steps[e.key]);
          else return;
          e.preventDefault();
        }}
      >
        <div className="absolute inset-x-0 h-1 rounded-full bg-line" />
        <div className="absolute left-0 h-1 rounded-full bg-accent" style={{ width: `${shown}%` }} />
        <div
          className="absolute h-3.5 w-3.5 -translate-x-1/2 rounded-full border-2 border-accent bg-panel shadow transition-transform group-hover:scale-110 group-focus-visible:ring-2 group-focus-visible:ring-accent/40 group-data-[dragging]:scale-110"
          style={{ left: `${shown}%` }}
        />
      </div>
      <span className="w-10 text-right text-xs tabular-nums">{shown}%</span>
    </div>
  );
}
