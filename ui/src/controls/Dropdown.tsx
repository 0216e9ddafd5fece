import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Check, ChevronDown } from "lucide-react";
import { usePresence } from "./presence";
import { uiScale } from "../prefs/appearance";

export interface DropdownOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export function Dropdown(props: {
  value: string;
  options: DropdownOption[];
  onChange: (v: string) => void;
  ariaLabel: string;
  placeholder?: string;
  disabled?: boolean;
  mono?: boolean;
  up?: boolean;
  className?: string;
  listClassName?: string;
  variant?: "default" | "sidebar";
}) {
  const [open, setOpen] = useState(false);
  const [rect, setRect] = useState<{ top: number; left: number; width: number; up: boolean } | null>(null);
  const [hi, setHi] = useState(0);
  const btn = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const { mounted, state } = usePresence(open);
  const selected = props.options.find((o) => o.value === props.value);

  const openList = () => {
    if (props.disabled || !btn.current) return;
    const s = uiScale();
    const r = btn.current.getBoundingClientRect();
    const rr = { top: r.top / s, bottom: r.bottom / s, left: r.left / s, width: r.width / s };
    const H = window.innerHeight / s;
    const W = window.innerWidth / s;
    const L = Math.min(props.options.length * 28 + 10, 240);
    const below = H - rr.bottom;
    const up = !!props.up || (below < L + 12 && rr.top > below);
    setRect({
      top: up ? Math.max(8, rr.top - L - 4) : Math.min(rr.bottom + 4, H - L - 8),
      left: Math.max(8, Math.min(rr.left, W - rr.width - 8)),
      width: rr.width,
      up,
    });
    const idx = props.options.findIndex((o) => o.value === props.value);
    setHi(idx >= 0 ? idx : 0);
    setOpen(true);
  };

  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      const t = e.target as Node;
      if (btn.current?.contains(t) || list.current?.contains(t)) return;
      setOpen(false);
    };
    const close = () => setOpen(false);
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("scroll", outside, true);
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("scroll", outside, true);
      window.removeEventListener("resize", close);
    };
  }, [open]);

  useEffect(() => {
    if (open) list.current?.querySelectorAll("[role=option]")[hi]?.scrollIntoView({ block: "nearest" });
  }, [hi, open]);

  const pick = (o: DropdownOption | undefined) => {
    if (!o || o.disabled) return;
    props.onChange(o.value);
    setOpen(false);
  };

  const base =
    props.variant === "sidebar"
      ? "border-0 bg-transparent px-1 hover:text-accent"
      : "rounded-lg border border-line bg-panel px-2.5 hover:border-accent/50";
  return (
    <>
      <button
        ref={btn}
        type="button"
        aria-label={props.ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={(e) => {
          if (!open) {
            if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              openList();
            }
            return;
          }
          if (e.key === "ArrowDown") {
            e.preventDefault();
            setHi((h) => Math.min(props.options.length - 1, h + 1));
          } else if (e.key === "ArrowUp") {
            e.preventDefault();
            setHi((h) => Math.max(0, h - 1));
          } else if (e.key === "Enter") {
            e.preventDefault();
            pick(props.options[hi]);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
            setOpen(false);
          }
        }}
        className={`flex h-8 min-w-0 items-center gap-1.5 text-left text-sm text-ink disabled:opacity-50 ${base} ${props.mono ? "font-mono" : ""} ${props.className ?? ""}`}
      >
        <span className={`min-w-0 flex-1 truncate ${selected ? "" : "text-muted"}`}>{selected?.label ?? props.placeholder ?? ""}</span>
        <ChevronDown size={14} className={`shrink-0 text-muted transition-transform ${open ? "rotate-180" : ""}`} />
      </button>
      {mounted && rect
        ? createPortal(
            <div
              ref={list}
              role="listbox"
              aria-label={props.ariaLabel}
              data-popover-keep=""
              data-state={state}
              className={`popover fixed z-[1000] max-h-[240px] max-w-[calc(100vw/var(--uiscale,1)-16px)] overflow-y-auto rounded-lg border border-line bg-panel p-[5px] shadow-xl ${rect.up ? "origin-bottom" : ""} ${props.listClassName ?? ""}`}
              style={{ top: rect.top, left: rect.left, minWidth: rect.width, zoom: uiScale() === 1 ? undefined : uiScale() }}
            >
              {props.options.map((o, i) => (
                <div
                  key={o.value}
                  role="option"
                  aria-selected={o.value === props.value}
                  aria-disabled={o.disabled || undefined}
                  onMouseEnter={() => setHi(i)}
                  onClick={() => pick(o)}
                  className={`flex h-7 cursor-pointer items-center gap-2 rounded-md px-2 text-sm ${i === hi ? "bg-accent-soft" : ""} ${o.value === props.value ? "text-accent" : "text-ink"} ${o.disabled ? "cursor-default opacity-40" : ""} ${props.mono ? "font-mono" : ""}`}
                >
                  <span className="min-w-0 flex-1 truncate">{o.label}</span>
                  {o.value === props.value ? <Check size={13} /> : null}
                </div>
              ))}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
