import { type ReactNode, useEffect, useRef, useState } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { OverlayPortal } from "./Overlay";
import { useEscape, useHeld, usePresence } from "./presence";
import { uiScale } from "../prefs/appearance";

export interface MenuItem {
  key: string;
  label: string;
  icon?: ReactNode;
  desc?: string;
  hint?: ReactNode;
  danger?: boolean;
  children?: MenuItem[];
  onSelect?: () => void;
}

const WIDTH = 208;
const ROW = 44;
const ROW_DESC = 60;
const MARGIN = 8;

export function menuPosition(x: number, y: number, height: number, w: number, h: number) {
  return {
    left: Math.max(MARGIN, Math.min(x - 104, w - WIDTH - MARGIN)),
    top: Math.max(MARGIN, Math.min(y - 12, h - height - MARGIN)),
  };
}

export function ContextMenu(props: {
  anchor: { x: number; y: number } | null;
  title?: string;
  items: MenuItem[];
  onClose: () => void;
}) {
  const { mounted, state } = usePresence(props.anchor !== null);
  const last = useHeld(props.anchor ? { anchor: props.anchor, title: props.title, items: props.items } : null);
  const [page, setPage] = useState<MenuItem | null>(null);
  const [flyout, setFlyout] = useState<{ item: MenuItem; top: number } | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => {
    setPage(null);
    setFlyout(null);
  }, [props.anchor]);
  useEscape(props.anchor !== null, props.onClose);
  // The menu lives at the end of the page, out of the tab order's reach: it takes the focus when it opens
  // (or turns to a submenu), so that the arrow keys and Tab reach its items, and hands it back when it closes.
  const menuRef = useRef<HTMLDivElement>(null);
  const returnTo = useRef<HTMLElement | null>(null);
  const open = props.anchor !== null;
  useEffect(() => {
    if (open) {
      if (!returnTo.current && document.activeElement instanceof HTMLElement) returnTo.current = document.activeElement;
      menuRef.current?.focus({ preventScroll: true });
    } else if (returnTo.current) {
      if (returnTo.current.isConnected) returnTo.current.focus({ preventScroll: true });
      returnTo.current = null;
    }
  }, [open, props.anchor, page, mounted]);
  if (!mounted || !last) return null;
  const moveFocus = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(e.key)) return;
    e.preventDefault();
    const rows = [...e.currentTarget.querySelectorAll<HTMLElement>("[role=menuitem]")];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const down = e.key === "ArrowDown";
    let next: number;
    if (e.key === "Home") next = 0;
    else if (e.key === "End") next = rows.length - 1;
    else if (at < 0) next = down ? 0 : rows.length - 1;
    else next = (at + (down ? 1 : -1) + rows.length) % rows.length;
    rows[next]?.focus();
  };

  const s = uiScale();
  const W = window.innerWidth / s;
  const H = window.innerHeight / s;
  const X = last.anchor.x / s;
  const Y = last.anchor.y / s;
  const items = page?.children ?? last.items;
  const showTitle = !page && !!last.title;
  const height = items.reduce((sum, it) => sum + (it.desc ? ROW_DESC : ROW), 0) + (showTitle ? ROW : 0) + (page ? ROW : 0) + 12;
  const pos = menuPosition(X, Y, height, W, H);
  const scheduleClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setFlyout(null), 140);
  };
  const pick = (it: MenuItem) => {
    props.onClose();
    it.onSelect?.();
  };
  const row = (it: MenuItem, onEnter?: (el: HTMLElement) => void, onLeave?: () => void) => (
    <button
      key={it.key}
      type="button"
      role="menuitem"
      onMouseEnter={(e) => onEnter?.(e.currentTarget)}
      onMouseLeave={onLeave}
      onClick={() => (it.children && !page ? setPage(it) : pick(it))}
      className={`flex w-full items-center gap-2.5 rounded-lg px-2.5 text-left text-sm hover:bg-accent-soft ${it.desc ? "min-h-[60px] py-1.5" : "h-11"} ${it.danger ? "font-semibold text-accent" : "text-ink"}`}
    >
      {it.icon ? <span className="flex w-4 shrink-0 justify-center text-muted">{it.icon}</span> : null}
      <span className="min-w-0 flex-1">
        <span className="block truncate">{it.label}</span>
        {it.desc ? <span className="block text-[11px] leading-tight text-muted">{it.desc}</span> : null}
      </span>
      {it.hint}
      {it.children && !page ? <ChevronRight size={14} className="text-muted" /> : null}
    </button>
  );
  let flyLeft = pos.left + WIDTH - 4;
  if (pos.left + WIDTH + 4 + WIDTH > W - MARGIN) flyLeft = pos.left - WIDTH - 4;

  return (
    <OverlayPortal>
      <div
        className="fixed inset-0 z-[950]"
        onPointerDown={props.onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          props.onClose();
        }}
      />
      <div
        ref={menuRef}
        tabIndex={-1}
        role="menu"
        data-state={state}
        onKeyDown={moveFocus}
        className="popover fixed z-[951] w-[208px] rounded-xl border border-line bg-panel p-1.5 shadow-xl outline-none"
        style={{ left: pos.left, top: pos.top }}
      >
        {showTitle ? (
          <div className="truncate px-2.5 py-2 text-xs font-semibold text-muted" title={last.title}>
            {last.title}
          </div>
        ) : null}
        {page ? (
          <button type="button" role="menuitem" onClick={() => setPage(null)} className="flex h-11 w-full items-center gap-2 rounded-lg px-2.5 text-sm text-muted hover:bg-accent-soft">
            <ChevronLeft size={14} /> {page.label}
          </button>
        ) : null}
        {items.map((it) =>
          row(
            it,
            (el) => {
              if (page) return;
              if (it.children) {
                clearTimeout(closeTimer.current);
                setFlyout({ item: it, top: el.getBoundingClientRect().top / s });
              } else scheduleClose();
            },
            it.children ? scheduleClose : undefined,
          ),
        )}
      </div>
      {flyout && !page ? (
        <div
          role="menu"
          className="flyout fixed z-[952] w-[208px] rounded-xl border border-line bg-panel p-1.5 shadow-xl"
          style={{
            left: flyLeft,
            top: Math.max(MARGIN, Math.min(flyout.top, H - ((flyout.item.children?.length ?? 0) * ROW + 12) - MARGIN)),
          }}
          onMouseEnter={() => clearTimeout(closeTimer.current)}
          onMouseLeave={scheduleClose}
        >
          {(flyout.item.children ?? []).map((c) => row(c))}
        </div>
      ) : null}
    </OverlayPortal>
  );
}
