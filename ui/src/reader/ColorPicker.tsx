import { useEffect, useState } from "react";
import { capturePointer } from "../controls/pointer";
import { hexToHsv, hsvToHex, normaliseHex, type Hsv } from "./color";

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** Follows a pressed pointer over an element and reports its position as fractions of the element's box. */
function track(e: React.PointerEvent<HTMLElement>, report: (fx: number, fy: number) => void) {
  const el = e.currentTarget;
  const at = (ev: { clientX: number; clientY: number }) => {
    const r = el.getBoundingClientRect();
    report(r.width ? clamp01((ev.clientX - r.left) / r.width) : 0, r.height ? clamp01((ev.clientY - r.top) / r.height) : 0);
  };
  if (capturePointer(e, at)) at(e);
}

export function ColorPicker(props: { value: string; onChange: (hex: string) => void }) {
  const [hsv, setHsv] = useState<Hsv>(() => hexToHsv(props.value));
  const [text, setText] = useState(props.value);
  // Outside changes of the value move the thumbs, unless they are only the echo of our own report.
  useEffect(() => {
    setText(props.value);
    setHsv((cur) => (hsvToHex(cur) === normaliseHex(props.value) ? cur : hexToHsv(props.value)));
  }, [props.value]);
  const report = (next: Hsv) => {
    setHsv(next);
    const hex = hsvToHex(next);
    setText(hex);
    props.onChange(hex);
  };
  const commit = () => {
    const hex = normaliseHex(text);
    if (!hex) return setText(props.value);
    setText(hex);
    if (hex !== normaliseHex(props.value)) {
      setHsv(hexToHsv(hex));
      props.onChange(hex);
    }
  };
  const current = hsvToHex(hsv);
  return (
    <div className="color-picker flex w-[180px] flex-col gap-2">
      <div
        className="relative h-[140px] w-[180px] cursor-crosshair touch-none rounded-lg"
        style={{
          background: `linear-gradient(to top, #000, transparent), linear-gradient(to right, #fff, transparent), ${hsvToHex({ h: hsv.h, s: 1, v: 1 })}`,
        }}
        onPointerDown={(e) => track(e, (fx, fy) => report({ h: hsv.h, s: fx, v: 1 - fy }))}
      >
        <span
          className="pointer-events-none absolute h-3.5 w-3.5 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow"
          style={{ left: `${hsv.s * 100}%`, top: `${(1 - hsv.v) * 100}%`, background: current }}
        />
      </div>
      <div
        className="relative h-3 w-[180px] cursor-pointer touch-none rounded-full"
        style={{ background: "linear-gradient(to right, #f00 0%, #ff0 17%, #0f0 33%, #0ff 50%, #00f 67%, #f0f 83%, #f00 100%)" }}
        onPointerDown={(e) => track(e, (fx) => report({ ...hsv, h: fx * 360 }))}
      >
        <span
          className="pointer-events-none absolute top-1/2 h-3.5 w-3.5 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow"
          style={{ left: `clamp(8px, ${(hsv.h / 360) * 100}%, calc(100% - 8px))` }}
        />
      </div>
      <div className="flex items-center gap-2">
        <span className="h-6 w-6 shrink-0 rounded-md border border-black/10" style={{ background: current }} />
        <input
          type="text"
          value={text}
          placeholder="#rrggbb"
          aria-label="hex"
          spellCheck={false}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
          className="min-w-0 flex-1 rounded-md border border-line bg-canvas px-2 py-1 font-mono text-xs outline-none focus:border-accent"
        />
      </div>
    </div>
  );
}
