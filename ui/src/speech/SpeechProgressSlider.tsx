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
      className="speech-slider"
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
      <div className="speech-slider-track" />
      <div className="speech-slider-fill" style={{ width: `${shown * 100}%` }} />
      <div className="speech-slider-thumb" style={{ left: `${shown * 100}%` }} />
      {presence.mounted && shownTip && located && rect ? (
        <OverlayPortal>
          <div
            aria-hidden="true"
            className="speech-tip-anchor"
            data-side={below ? "below" : undefined}
            style={{
              left: Math.min(Math.max(TIP_HALF, shownTip.x / s), window.innerWidth / s - TIP_HALF),
              top: below ? rect.bottom / s : rect.top / s,
            }}
          >
            <div data-state={presence.state} className="popover speech-tip">
              <div className="speech-tip-head">
                {Math.round(shownTip.value * 100)}% · {t.speech.segment(located.index + 1, speechEngine.getSnapshot().total)}
              </div>
              <div className="speech-tip-text">{located.snippet}</div>
              <div className="speech-tip-note">{t.speech.approximate}</div>
            </div>
          </div>
        </OverlayPortal>
      ) : null}
    </div>
  );
}
