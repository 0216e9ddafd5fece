import { type ReactNode, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useTexts } from "../i18n";
import { countPages, pageCounter, pageGeometry } from "./paging";

function typingTarget(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.closest("input, textarea, select, [role='listbox']") || el.isContentEditable) return true;
  return false;
}

export function PagedChapterView(p: {
  gutter: number;
  onEndReached?: () => void;
  onStartReached?: () => void;
  startAtEnd: boolean;
  initialPage?: number;
  onPageChange?: (page: number, pages: number) => void;
  children: ReactNode;
}) {
  const t = useTexts();
  const box = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [page, setPage] = useState(p.initialPage ?? 0);
  const [count, setCount] = useState({ columns: 1, pages: 1 });
  const [turning, setTurning] = useState(false);
  const endPending = useRef(p.startAtEnd);
  const geometry = pageGeometry(width, p.gutter);

  const measure = useCallback(() => {
    const el = box.current;
    const c = content.current;
    if (!el || !c) return;
    const w = el.clientWidth;
    setWidth(w);
    if (w <= 0) return;
    const next = countPages(pageGeometry(w, p.gutter), c.scrollWidth);
    setCount(next);
    setPage((cur) => {
      if (endPending.current) {
        endPending.current = false;
        return next.pages - 1;
      }
      return Math.min(cur, next.pages - 1);
    });
  }, [p.gutter]);

  useLayoutEffect(measure, [measure]);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      if (timer) return;
      timer = setTimeout(() => {
        timer = undefined;
        measure();
      }, 140);
    };
    const ro = new ResizeObserver(later);
    if (box.current) ro.observe(box.current);
    if (content.current) ro.observe(content.current);
    let live = true;
    document.fonts?.ready.then(() => live && measure());
    return () => {
      live = false;
      ro.disconnect();
      if (timer) clearTimeout(timer);
    };
  }, [measure]);

  useEffect(() => p.onPageChange?.(page, count.pages), [page, count.pages]); // eslint-disable-line react-hooks/exhaustive-deps

  const turnTo = useCallback(
    (target: number) => {
      setTurning(true);
      setPage(Math.max(0, Math.min(target, count.pages - 1)));
      setTimeout(() => setTurning(false), 240);
    },
    [count.pages],
  );
  const next = useCallback(() => (page >= count.pages - 1 ? p.onEndReached?.() : turnTo(page + 1)), [page, count.pages, p, turnTo]);
  const prev = useCallback(() => (page <= 0 ? p.onStartReached?.() : turnTo(page - 1)), [page, p, turnTo]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typingTarget(e.target) || e.metaKey || e.ctrlKey || e.altKey) return;
      if (e.key === "ArrowRight" || e.key === "PageDown" || e.key === " ") {
        e.preventDefault();
        next();
      } else if (e.key === "ArrowLeft" || e.key === "PageUp") {
        e.preventDefault();
        prev();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [next, prev]);

  const touch = useRef<{ x: number; y: number } | null>(null);
  const lastWheel = useRef(0);
  const pill = "flex h-8 w-8 items-center justify-center rounded-full text-muted hover:bg-accent-soft hover:text-accent";
  return (
    <div
      ref={box}
      className="paged-chapter relative min-h-0 flex-1 overflow-hidden"
      onTouchStart={(e) => (touch.current = { x: e.touches[0].clientX, y: e.touches[0].clientY })}
      onTouchEnd={(e) => {
        const s = touch.current;
        touch.current = null;
        const end = e.changedTouches[0];
        if (!s || !end) return;
        const dx = end.clientX - s.x;
        const dy = end.clientY - s.y;
        if (Math.abs(dx) >= 48 && Math.abs(dx) >= Math.abs(dy)) (dx < 0 ? next : prev)();
      }}
      onWheel={(e) => {
        if (Math.abs(e.deltaY) <= Math.abs(e.deltaX) || e.deltaY === 0) return;
        const now = Date.now();
        if (now - lastWheel.current < 280) return;
        lastWheel.current = now;
        (e.deltaY > 0 ? next : prev)();
      }}
    >
      {/* The bottom padding keeps the last line of each column clear of the pager. */}
      <div className="h-full pb-16 pt-8" style={{ marginLeft: p.gutter, marginRight: p.gutter, width: geometry.inner }}>
        <div
          ref={content}
          className="h-full"
          style={{
            columnWidth: `${geometry.column}px`,
            columnGap: `${geometry.gap}px`,
            columnFill: "auto",
            transform: `translate3d(${-page * geometry.pageStride}px,0,0)`,
            transition: turning ? "transform 220ms cubic-bezier(0.2, 0, 0, 1)" : "none",
          }}
        >
          {p.children}
        </div>
      </div>
      <div className="absolute bottom-3 left-1/2 flex -translate-x-1/2 items-center gap-1 rounded-full border border-line bg-panel/90 px-1 py-0.5 text-xs tabular-nums text-muted shadow-sm backdrop-blur-sm">
        <button type="button" className={pill} onClick={prev} aria-label={t.reader.prevPage} title={t.reader.prevPage}>
          <ChevronLeft size={16} />
        </button>
        <span className="px-1">{pageCounter(geometry, page, count.columns, count.pages)}</span>
        <button type="button" className={pill} onClick={next} aria-label={t.reader.nextPage} title={t.reader.nextPage}>
          <ChevronRight size={16} />
        </button>
      </div>
    </div>
  );
}
