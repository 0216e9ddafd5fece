import { useEffect, useRef, useState } from "react";
import { OverlayPortal } from "../controls/Overlay";
import { useHeld, usePresence } from "../controls/presence";
import { useTexts } from "../i18n";
import { uiScale } from "../prefs/appearance";
import { speechEngine } from "./engine";

const clamp = (v: number) => Math.min(1, Math.max(0, v));
const TIP_HALF = 132;

export function SpeechProgressSlider(props: { progress: number; label: string }) {
  const t = useTexts();
  const track = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);
  const [value, setValue] = useState(props.progress);
  const [tip, setTip] = useState<{ x: number; value: number } | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout>>();
  const shown = dragging ? value : props.progress;
  const presence = usePresence(tip !== null);

  useEffect(() => () => clearTimeout(hideTimer.current), []);
  useEffect(() => {
    if (!dragging) return;
    const blur = () => {
      setDragging(false);
      setTip(null);
    };
    window.addEventListener("blur", blur);
    return () => window.removeEventListener("blur", blur);
  }, [dragging]);

  const at = (clientX: number) => {
    const r = track.current?.getBoundingClientRect();
    if (!r || r.width === 0) return 0;
    return clamp((clientX - r.left) / r.width);
  };
  const keepTip = (x: number, v: number) => {
    clearTimeout(hideTimer.current);
    setTip({ x, value: v });
    hideTimer.current = setTimeout(() => setTip(null), 1400);
  };
  const endDrag = (clientX: number, seek: boolean) => {
    setDragging(false);
    if (!seek) {
      setTip(null);
      return;
    }
    const v = at(clientX);
    setValue(v);
    speechEngine.seekTo(v);
    keepTip(clientX, v);
  };
  const keySeek = (v: number) => {
    const n = clamp(v);
    setValue(n);
    speechEngine.seekTo(n);
    const r = track.current?.getBoundingClientRect();
    keepTip(r ? r.left + r.width * n : 0, n);
  };

  const shownTip = useHeld(tip);
  const located = shownTip ? speechEngine.locate(shownTip.value) : null;
  const s = uiScale();
  const rect = track.current?.getBoundingClientRect();
  const below = rect ? rect.top / s < 128 : false;
  return (
    <div
      ref={track}
      role="slider"
      tabIndex={0}
      aria-label={props.label}
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={Math.round(shown * 100) / 100}
      aria-valuetext={`${Math.round(shown * 100)}%`}
      data-dragging={dragging ? "" : undefined}
      className="speech-slider relative flex h-5 w-20 cursor-pointer touch-none items-center"
      onPointerDown={(e) => {
        if (e.button !== 0 || (e.pointerType !== "mouse" && !e.isPrimary)) return;
        e.currentTarget.focus();
        e.currentTarget.setPointerCapture(e.pointerId);
        clearTimeout(hideTimer.current);
        setDragging(true);
        const v = at(e.clientX);
        setValue(v);
        setTip({ x: e.clientX, value: v });
      }}
      onPointerMove={(e) => {
        if (dragging) {
          if (e.pointerType === "mouse" && e.buttons === 0) return endDrag(e.clientX, true);
          const v = at(e.clientX);
          setValue(v);
          setTip({ x: e.clientX, value: v });
        } else if (e.pointerType === "mouse") {
          clearTimeout(hideTimer.current);
          setTip({ x: e.clientX, value: at(e.clientX) });
        }
      }}
      onPointerUp={(e) => dragging && endDrag(e.clientX, true)}
      onPointerCancel={() => dragging && endDrag(0, false)}
      onLostPointerCapture={() => dragging && endDrag(0, false)}
      onPointerLeave={() => !dragging && setTip(null)}
      onBlur={() => !dragging && setTip(null)}
      onKeyDown={(e) => {
        const step: Record<string, number> = { ArrowRight: 0.05, ArrowUp: 0.05, ArrowLeft: -0.05, ArrowDown: -0.05 };
        if (e.key in step) keySeek(shown + step[e.key]);
        else if (e.key === "Home") keySeek(0);
        else if (e.key === "End") keySeek(1);
        else return;
        e.preventDefault();
      }}
    >
      <div className="speech-slider-track absolute inset-x-0 h-1 rounded-full bg-line" />
      <div className="speech-slider-fill absolute left-0 h-1 rounded-full bg-accent" style={{ width: `${shown * 100}%` }} />
      <div className="speech-slider-thumb absolute h-3 w-3 -translate-x-1/2 rounded-full bg-accent shadow" style={{ left: `${shown * 100}%` }} />
      {presence.mounted && shownTip && located && rect ? (
        <OverlayPortal>
          <div
            aria-hidden="true"
            data-state={presence.state}
            className="popover pointer-events-none fixed z-[950] max-w-[248px] -translate-x-1/2 rounded-lg border border-line bg-panel px-2.5 py-1.5 text-[11px] text-ink shadow-xl"
            style={{
              left: Math.min(Math.max(TIP_HALF, shownTip.x / s), window.innerWidth / s - TIP_HALF),
              top: below ? rect.bottom / s + 8 : undefined,
              bottom: below ? undefined : window.innerHeight / s - rect.top / s + 8,
            }}
          >
            <div className="font-semibold tabular-nums">
              {Math.round(shownTip.value * 100)}% · {t.speech.segment(located.index + 1, speechEngine.getSnapshot().total)}
            </div>
            <div className="mt-0.5 text-muted">{located.snippet}</div>
            <div className="mt-1 text-[10px] text-muted">{t.speech.approximate}</div>
          </div>
        </OverlayPortal>
      ) : null}
    </div>
  );
}
