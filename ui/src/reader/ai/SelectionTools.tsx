import { useEffect, useRef, useState, type RefObject } from "react";
import { Copy, Highlighter, Languages, Loader2, Minus, NotebookPen, Pin, Volume2, X } from "lucide-react";
import { Dropdown } from "../../controls/Dropdown";
import { OverlayPortal } from "../../controls/Overlay";
import { useEscape, useHeld, usePresence } from "../../controls/presence";
import { currentLanguage, useTexts } from "../../i18n";
import { speechEngine } from "../../speech/engine";
import { targetLanguages } from "../languages";
import { AiBall, followPointer, viewSize } from "./float";
import { useFloatingWindow } from "./stack";
import { MiniMarkdown } from "./MiniMarkdown";
import { useSelectionToolbar } from "./useSelectionToolbar";
import { useSelectionWindows, type TranslationResult } from "./useSelectionWindows";
import { clampMove, selectionRect, type SelectionWindow } from "./windows";

export function SelectionTools(props: {
  hostRef: RefObject<HTMLElement>;
  scrollRef: RefObject<HTMLElement>;
  articleId: number | null;
  lang: string;
  notify: (t: string) => void;
  onHighlight?: () => void;
  onAnnotate?: () => void;
}) {
  const t = useTexts();
  const s = t.reader.selTools;
  const names = t.reader.translateTo as Record<string, string>;
  const bar = useSelectionToolbar(props.hostRef);
  const wins = useSelectionWindows(props.articleId, props.lang, (code) => names[code] ?? code);
  const spot = useHeld(bar.spot);
  const presence = usePresence(bar.spot !== null, 160);

  useEffect(() => {
    bar.hide();
    // A new article hides the toolbar and drops its selection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.articleId]);

  // Pinned windows stay put, so with none but them Escape goes on to the layer below.
  useEscape(wins.windows.some((w) => !w.pinned), wins.closeNewestUnpinned);

  const openWindow = () => {
    const spot = bar.spot;
    if (!spot) return;
    const { W, H, s: scale } = viewSize();
    const host = props.hostRef.current?.getBoundingClientRect();
    const base = host ? { x: (host.right + 12) / scale, y: spot.y } : { x: spot.x, y: spot.y };
    const r = selectionRect(base.x, base.y, wins.windows.length, W, H);
    wins.open({ text: spot.text, ...r, height: null, pinned: false, lang: props.lang, started: false, minimized: false, ballX: r.left, ballY: r.top });
    bar.hide();
  };

  const icon = spot ? Math.min(15, spot.h - 12) : 15;
  const btn = "flex h-full items-center gap-1 rounded-lg px-2 text-xs font-medium text-ink hover:bg-accent-soft hover:text-accent";
  const sep = <span className="mx-0.5 h-4 w-px bg-line" />;
  const readLabel = currentLanguage() === "zh" ? "朗读选中文字" : "Read selected text";
  return (
    <>
      {presence.mounted && spot ? (
        <OverlayPortal>
          <div
            data-seltools=""
            data-state={presence.state}
            className="selection-fade float-win fixed z-[39] flex items-center gap-0.5 rounded-xl bg-panel p-0.5"
            style={{ left: spot.x, top: spot.y, height: spot.h }}
            onPointerDown={(e) => e.preventDefault()}
            onMouseDown={(e) => e.preventDefault()}
          >
            <button
              type="button"
              className={btn}
              title={s.copy}
              aria-label={s.copy}
              onClick={() => {
                const text = spot.text;
                bar.hide();
                navigator.clipboard?.writeText(text).then(() => props.notify(s.copied), () => {});
              }}
            >
              <Copy size={icon} />
            </button>
            {props.onHighlight && props.onAnnotate ? (
              <>
                {sep}
                <button type="button" className={btn} title={s.highlight} aria-label={s.highlight} onClick={props.onHighlight}>
                  <Highlighter size={icon} />
                </button>
                <button type="button" className={btn} title={s.annotate} aria-label={s.annotate} onClick={props.onAnnotate}>
                  <NotebookPen size={icon} />
                </button>
              </>
            ) : null}
            {sep}
            <button
              type="button"
              className={btn}
              title={readLabel}
              aria-label={readLabel}
              onClick={() => {
                speechEngine.start(spot.text);
                bar.hide();
              }}
            >
              <Volume2 size={icon} />
            </button>
            <button type="button" className={btn} title={s.translate} aria-label={s.translate} onClick={openWindow}>
              <Languages size={icon} />
            </button>
          </div>
        </OverlayPortal>
      ) : null}
      {wins.windows.map((w) => (
        <SelectionWindowView key={w.id} w={w} result={wins.results[w.id]} wins={wins} scrollRef={props.scrollRef} />
      ))}
    </>
  );
}

function SelectionWindowView(props: {
  w: SelectionWindow;
  result: TranslationResult | undefined;
  wins: ReturnType<typeof useSelectionWindows>;
  scrollRef: RefObject<HTMLElement>;
}) {
  const t = useTexts();
  const s = t.reader.selTools;
  const { w, wins, result } = props;
  const { z, raise } = useFloatingWindow(`sel-${w.id}`, !w.minimized, w.pinned);
  const [dragging, setDragging] = useState(false);
  const [shrinking, setShrinking] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const el = useRef<HTMLDivElement>(null);
  const names = t.reader.translateTo as Record<string, string>;

  if (w.minimized)
    return (
      <AiBall
        x={w.ballX}
        y={w.ballY}
        label={t.reader.aiRestore}
        container={props.scrollRef}
        onMove={(x, y) => wins.patch(w.id, { ballX: x, ballY: y }, w.pinned)}
        onRestore={() => {
          setRestoring(true);
          raise();
          wins.restore(w);
        }}
        icon={<Languages size={16} />}
      />
    );

  const { W, H } = viewSize();
  const left = Math.min(Math.max(0, w.left), W - 48);
  const top = Math.min(Math.max(0, w.top), H - 48);
  const busy = !!result?.busy;
  const move = (e: React.PointerEvent) => {
    if ((e.target as HTMLElement).closest("button")) return;
    const start = { left: w.left, top: w.top };
    const h = w.height ?? el.current?.offsetHeight ?? 0;
    let moved = false;
    followPointer(
      e,
      5,
      (dx, dy) => {
        moved = true;
        setDragging(true);
        wins.patch(w.id, clampMove(start.left + dx, start.top + dy, w.width, h, W, H));
      },
      () => {
        setDragging(false);
        if (moved && w.pinned) wins.patch(w.id, {}, true);
      },
    );
  };
  const resize = (e: React.PointerEvent) => {
    e.stopPropagation();
    const start = { width: w.width, height: w.height ?? el.current?.offsetHeight ?? 180 };
    followPointer(
      e,
      0,
      (dx, dy) =>
        wins.patch(w.id, {
          width: Math.min(Math.max(240, start.width + dx), W - w.left - 8),
          height: Math.min(Math.max(180, start.height + dy), H - w.top - 8),
        }),
      () => w.pinned && wins.patch(w.id, {}, true),
    );
  };
  const minimize = () => {
    const container = props.scrollRef.current;
    const r = el.current?.getBoundingClientRect();
    let ball = { x: w.left + w.width / 2 - 18, y: w.top + 42 };
    if (container && r) {
      const c = container.getBoundingClientRect();
      const sc = viewSize().s;
      ball = { x: (r.left + r.width / 2 - c.left) / sc + container.scrollLeft - 18, y: (r.top + r.height / 2 - c.top) / sc + container.scrollTop - 18 };
    }
    setShrinking(true);
    setTimeout(() => {
      setShrinking(false);
      wins.patch(w.id, { minimized: true, pinned: true, ballX: ball.x, ballY: ball.y }, true);
    }, 180);
  };
  const icon = "rounded-md p-1 text-muted hover:bg-accent-soft hover:text-accent";
  const autoMax = Math.max(180, Math.min(0.7 * H, H - top - 8));
  return (
    <OverlayPortal>
      <div
        ref={el}
        data-seltools=""
        data-seltools-win=""
        data-state="open"
        role="dialog"
        aria-label={s.winTitle}
        className={`sel-win float-win selection-window-fade fixed flex flex-col overflow-hidden rounded-2xl bg-panel text-sm text-ink ${dragging ? "float-win-dragging" : ""} ${shrinking ? "ai-win-shrink" : ""} ${restoring ? "ai-win-restore" : ""}`}
        style={{ left, top, width: w.width, zIndex: z, ...(w.height !== null ? { height: w.height } : { maxHeight: autoMax }) }}
        onPointerDown={raise}
        onAnimationEnd={() => setRestoring(false)}
      >
        <div className="flex h-9 shrink-0 cursor-grab items-center gap-1.5 border-b border-line px-3" onPointerDown={move}>
          <Languages size={14} className="text-accent" />
          <span className="flex-1 truncate text-xs font-semibold">{s.winTitle}</span>
          <button
            type="button"
            className={`${icon} ${w.pinned ? "text-accent" : ""}`}
            aria-pressed={w.pinned}
            title={w.pinned ? s.unpin : s.pin}
            aria-label={w.pinned ? s.unpin : s.pin}
            onClick={() => wins.patch(w.id, { pinned: !w.pinned }, true)}
          >
            <Pin size={13} />
          </button>
          <button type="button" className={icon} title={t.reader.aiMinimize} aria-label={t.reader.aiMinimize} onClick={minimize}>
            <Minus size={13} />
          </button>
          <button type="button" className={icon} title={s.close} aria-label={s.close} onClick={() => wins.close(w.id)}>
            <X size={13} />
          </button>
        </div>
        <div className="flex shrink-0 items-center gap-2 border-b border-line px-3 py-1.5">
          <Dropdown className="min-w-0 flex-1 text-xs" ariaLabel={t.reader.translate} value={w.lang} onChange={(v) => wins.patch(w.id, { lang: v })} options={targetLanguages.map((c) => ({ value: c, label: names[c] }))} />
          <button type="button" disabled={busy} onClick={() => wins.run(w)} className="flex h-7 items-center gap-1 rounded-lg bg-accent px-2.5 text-xs font-medium text-white disabled:opacity-60">
            {busy ? <><Loader2 size={12} className="animate-spin" /> {s.waiting}</> : s.run}
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
          <div className="text-[11px] font-semibold text-muted">{s.original}</div>
          <div className="mb-2 max-h-[9em] overflow-y-auto whitespace-pre-wrap text-xs leading-normal text-muted">{w.text}</div>
          <div className="mb-2 h-px bg-line" />
          {!w.started ? (
            <p className="text-xs text-muted">{s.hint}</p>
          ) : result?.error ? (
            <p className="text-xs text-accent [overflow-wrap:anywhere]">{result.error}</p>
          ) : (
            <>
              <MiniMarkdown text={(result?.chunks ?? []).join("")} className="leading-relaxed" />
              {busy ? <p className="mt-1 flex items-center gap-1.5 text-xs text-muted"><Loader2 size={12} className="animate-spin" /> {s.waiting}</p> : null}
            </>
          )}
        </div>
        <div className="absolute bottom-0 right-0 h-4 w-4 cursor-nwse-resize" onPointerDown={resize} />
      </div>
    </OverlayPortal>
  );
}
