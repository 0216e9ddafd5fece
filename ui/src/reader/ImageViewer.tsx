import { useRef, useState } from "react";
import { X } from "lucide-react";
import { OverlayPortal } from "../controls/Overlay";
import { useEscape } from "../controls/presence";
import { uiScale } from "../prefs/appearance";

export function ImageViewer({ src, onClose }: { src: string; onClose: () => void }) {
  const [scale, setScale] = useState(1);
  const [off, setOff] = useState({ x: 0, y: 0 });
  const [dragging, setDragging] = useState(false);
  const [animating, setAnimating] = useState(false);
  const img = useRef<HTMLImageElement>(null);
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  // The layer lives inside the scaled interface: pointer travel in window pixels is divided by the scale to
  // become an offset there, and the picture's bounds are a share of the layer, not of the window.
  const [s] = useState(uiScale);
  useEscape(true, onClose);
  return (
    <OverlayPortal>
      <div
        role="dialog"
        aria-label="图片查看"
        className="image-viewer-in fixed inset-0 z-[1200] flex items-center justify-center bg-black/80 backdrop-blur-sm"
        onClick={(e) => e.target === e.currentTarget && onClose()}
        onWheel={(e) => {
          const r = img.current?.getBoundingClientRect();
          if (!r) return;
          const px = (e.clientX - (r.left + r.width / 2)) / s + off.x;
          const py = (e.clientY - (r.top + r.height / 2)) / s + off.y;
          const next = Math.min(8, Math.max(0.2, scale * Math.exp(-0.0018 * e.deltaY)));
          const k = next / scale;
          setOff({ x: px - (px - off.x) * k, y: py - (py - off.y) * k });
          setScale(next);
        }}
      >
        <button type="button" aria-label="关闭" onClick={onClose} className="absolute right-4 top-4 flex h-10 w-10 items-center justify-center rounded-full bg-white/15 text-white hover:bg-white/25">
          <X size={18} />
        </button>
        <img
          ref={img}
          src={src}
          alt=""
          draggable={false}
          className="max-h-[92%] max-w-[92%] select-none"
          style={{
            transform: `translate(${off.x}px, ${off.y}px) scale(${scale})`,
            transition: animating && !dragging ? "transform 180ms ease-out" : "none",
            cursor: dragging ? "grabbing" : scale > 1 ? "grab" : "default",
          }}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.currentTarget.setPointerCapture(e.pointerId);
            drag.current = { x: e.clientX, y: e.clientY, ox: off.x, oy: off.y };
            setDragging(true);
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (d) setOff({ x: d.ox + (e.clientX - d.x) / s, y: d.oy + (e.clientY - d.y) / s });
          }}
          onPointerUp={() => {
            drag.current = null;
            setDragging(false);
          }}
          onDoubleClick={() => {
            setAnimating(true);
            setScale(1);
            setOff({ x: 0, y: 0 });
            setTimeout(() => setAnimating(false), 200);
          }}
        />
      </div>
    </OverlayPortal>
  );
}
