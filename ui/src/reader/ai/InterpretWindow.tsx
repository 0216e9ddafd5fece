import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { BookOpenText, Loader2, Minus, Pin, RotateCw, Send, X } from "lucide-react";
import { OverlayPortal } from "../../controls/Overlay";
import { useEscape, usePresence } from "../../controls/presence";
import { StreamText } from "../../controls/StreamText";
import { useTexts } from "../../i18n";
import { AiBall, ballPosition, followPointer, viewSize } from "./float";
import { useFloatingWindow } from "./stack";
import { useInterpret } from "./useInterpret";
import { clampMove, interpretRect } from "./windows";

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function InterpretWindow(props: {
  anchor: { x: number; y: number; serial: number } | null;
  onClose: () => void;
  articleId: number | null;
  lang: string;
  scrollRef: RefObject<HTMLElement>;
}) {
  const t = useTexts();
  const ai = useInterpret();
  const [rect, setRect] = useState<Rect>({ left: 8, top: 56, width: 480, height: 0 });
  const [pinned, setPinned] = useState(false);
  const [minimized, setMinimized] = useState(false);
  const [shrinking, setShrinking] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [ball, setBall] = useState({ x: 0, y: 0 });
  const win = useRef<HTMLDivElement>(null);
  const { mounted, state } = usePresence(props.anchor !== null && !minimized);
  const { z, raise } = useFloatingWindow("interpret", props.anchor !== null && !minimized && props.articleId === ai.articleId, pinned);

  // A new click on Interpret places the window and opens it for the article on screen.
  useLayoutEffect(() => {
    if (!props.anchor || props.articleId === null) return;
    const { W, H, s } = viewSize();
    const r = interpretRect(props.anchor.x, props.anchor.y, s, W, H);
    setRect({ ...r, height: 0 });
    setPinned(false);
    setMinimized(false);
    raise();
    ai.open(props.articleId, props.lang);
    // Only a new anchor opens the window again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.anchor?.serial]);

  // Another article: an unpinned window closes; a pinned one waits for its article to come back.
  useEffect(() => {
    if (!props.anchor || props.articleId === null || ai.articleId === null) return;
    if (props.articleId !== ai.articleId && !pinned) props.onClose();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.articleId]);

  // Escape closes the window on show, not one that waits for its article or for the reader to fill again.
  const shown = props.anchor !== null && !minimized && props.articleId === ai.articleId;
  useEscape(shown, props.onClose);

  const onOwnArticle = props.articleId === ai.articleId;
  if (!props.anchor || !onOwnArticle) return null;

  const { W, H } = viewSize();
  const left = Math.min(Math.max(0, rect.left), W - 48);
  const top = Math.min(Math.max(0, rect.top), H - 48);
  const autoMax = Math.max(260, Math.min(0.7 * H, H - top - 8));

  const minimize = () => {
    const fallback = { x: rect.left + rect.width / 2 - 18, y: rect.top + 120 - 18 };
    setBall(ballPosition(win.current, props.scrollRef.current, fallback));
    setShrinking(true);
    setTimeout(() => {
      setShrinking(false);
      setMinimized(true);
    }, 180);
  };

  if (minimized)
    return (
      <AiBall
        x={ball.x}
        y={ball.y}
        label={t.reader.aiRestore}
        container={props.scrollRef}
        onMove={(x, y) => setBall({ x, y })}
        onRestore={() => {
          setMinimized(false);
          setRestoring(true);
          raise();
        }}
        icon={<BookOpenText size={16} />}
      />
    );
  if (!mounted) return null;

  const move = (e: React.PointerEvent) => {
    if ((e.target as HTMLElement).closest("button")) return;
    const start = { ...rect };
    const h = rect.height || win.current?.offsetHeight || 0;
    followPointer(
      e,
      5,
      (dx, dy) => {
        setDragging(true);
        const p = clampMove(start.left + dx, start.top + dy, start.width, h, W, H);
        setRect((r) => ({ ...r, ...p }));
      },
      () => setDragging(false),
    );
  };
  const resize = (e: React.PointerEvent) => {
    e.stopPropagation();
    const start = { ...rect, height: rect.height || win.current?.offsetHeight || 260 };
    followPointer(
      e,
      0,
      (dx, dy) =>
        setRect((r) => ({
          ...r,
          width: Math.min(Math.max(340, start.width + dx), W - r.left - 8),
          height: Math.min(Math.max(260, start.height + dy), H - r.top - 8),
        })),
      () => {},
    );
  };
  const icon = "rounded-md p-1 text-muted hover:bg-accent-soft hover:text-accent disabled:opacity-50";

  return (
    <OverlayPortal>
      <div
        ref={win}
        role="dialog"
        aria-label={t.reader.interpretTitle}
        data-interpret=""
        data-state={state}
        className={`popover float-win fixed flex flex-col overflow-hidden rounded-2xl bg-panel text-sm text-ink ${dragging ? "float-win-dragging" : ""} ${shrinking ? "ai-win-shrink" : ""} ${restoring ? "ai-win-restore" : ""}`}
        style={{ left, top, width: rect.width, zIndex: z, ...(rect.height ? { height: rect.height } : { maxHeight: autoMax }), minHeight: 260 }}
        onPointerDown={raise}
        onAnimationEnd={() => setRestoring(false)}
      >
        <div className="flex h-10 shrink-0 cursor-grab items-center gap-1.5 border-b border-line px-3" onPointerDown={move}>
          <BookOpenText size={15} className="text-accent" />
          <span className="flex-1 truncate font-semibold">{t.reader.interpretTitle}</span>
          <button type="button" className={icon} disabled={ai.busy} title={t.reader.interpretRerun} aria-label={t.reader.interpretRerun} onClick={() => ai.rerun(props.lang)}>
            <RotateCw size={14} className={ai.busy ? "animate-spin" : ""} />
          </button>
          <button
            type="button"
            className={`${icon} ${pinned ? "text-accent" : ""}`}
            aria-pressed={pinned}
            title={pinned ? t.reader.selTools.unpin : t.reader.selTools.pin}
            aria-label={pinned ? t.reader.selTools.unpin : t.reader.selTools.pin}
            onClick={() => setPinned(!pinned)}
          >
            <Pin size={14} />
          </button>
          <button type="button" className={icon} title={t.reader.aiMinimize} aria-label={t.reader.aiMinimize} onClick={minimize}>
            <Minus size={14} />
          </button>
          <button type="button" className={icon} title={t.settings.close} aria-label={t.settings.close} onClick={props.onClose}>
            <X size={14} />
          </button>
        </div>
        <div className="min-h-0 flex-[3] overflow-y-auto px-4 py-3 leading-relaxed">
          {ai.error ? (
            <p className="text-accent [overflow-wrap:anywhere]">{ai.error}</p>
          ) : (
            <>
              <div className="whitespace-pre-wrap"><StreamText pieces={ai.pieces} /></div>
              {ai.busy ? (
                <p className="mt-2 flex items-center gap-2 text-muted"><Loader2 size={13} className="animate-spin" /> {t.reader.aiWorking}</p>
              ) : null}
            </>
          )}
        </div>
        <div className="flex min-h-0 flex-[2] flex-col border-t border-line">
          <div className="min-h-0 flex-1 space-y-2 overflow-y-auto px-4 py-2">
            {ai.chat.map((m, i) => (
              <div key={i} className={`flex ${m.role === "user" ? "justify-end" : "justify-start"}`}>
                <div className={`max-w-[85%] whitespace-pre-wrap rounded-xl px-3 py-1.5 [overflow-wrap:anywhere] ${m.role === "user" ? "bg-accent-soft" : "bg-canvas"}`}>{m.content}</div>
              </div>
            ))}
            {ai.chatting ? (
              <div className="flex justify-start">
                <div className="max-w-[85%] whitespace-pre-wrap rounded-xl bg-canvas px-3 py-1.5">
                  {ai.reply.length ? <StreamText pieces={ai.reply} /> : <Loader2 size={13} className="animate-spin text-muted" />}
                </div>
              </div>
            ) : null}
            {ai.chatError ? <p className="text-xs text-accent [overflow-wrap:anywhere]">{ai.chatError}</p> : null}
          </div>
          <form
            className="flex shrink-0 gap-2 border-t border-line p-2"
            onSubmit={(e) => {
              e.preventDefault();
              ai.send();
            }}
          >
            <input
              value={ai.input}
              onChange={(e) => ai.setInput(e.target.value)}
              disabled={ai.chatting || ai.articleId === null}
              placeholder={t.reader.chatPlaceholder}
              aria-label={t.reader.chatPlaceholder}
              className="h-8 min-w-0 flex-1 rounded-lg border border-line bg-panel px-2.5 outline-none focus:border-accent disabled:opacity-60"
            />
            <button type="submit" disabled={ai.chatting || !ai.input.trim() || ai.articleId === null} className="flex h-8 items-center gap-1 rounded-lg bg-accent px-3 font-medium text-white disabled:opacity-50">
              {ai.chatting ? <Loader2 size={13} className="animate-spin" /> : <Send size={13} />} {t.reader.chatSend}
            </button>
          </form>
        </div>
        <div className="absolute bottom-0 right-0 h-4 w-4 cursor-nwse-resize" onPointerDown={resize} />
      </div>
    </OverlayPortal>
  );
}
