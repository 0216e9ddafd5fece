import { useRef, useState } from "react";
import { Check, Highlighter, NotebookPen, Plus, Trash2 } from "lucide-react";
import type { Mark, PenStyle } from "../api/types";
import { OverlayPortal } from "../controls/Overlay";
import { useMounted } from "../controls/answers";
import { useDismissOnOutsidePointer, useEscape } from "../controls/presence";
import { useTexts } from "../i18n";
import { uiScale } from "../prefs/appearance";
import { penPalette } from "./marks";
import { ColorPicker } from "./ColorPicker";
import { useFloatingWindow } from "./ai/stack";

export function MarkPopup(props: {
  mark?: Mark;
  draft?: { quote: string };
  anchor: { x: number; y: number };
  onClose: () => void;
  onSave: (color: string, style: PenStyle, note: string) => Promise<boolean>;
  onDelete?: () => void;
}) {
  const t = useTexts();
  const isNote = props.mark?.kind === "note" || !!props.draft;
  const color = props.mark?.color ?? penPalette[0];
  const style: PenStyle = props.mark?.style ?? "marker";
  const [note, setNote] = useState(props.mark?.note ?? "");
  const [saving, setSaving] = useState(false);
  const mounted = useMounted();
  const [picker, setPicker] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePointer(true, ref, props.onClose);
  useEscape(true, props.onClose);
  const { z, raise } = useFloatingWindow("mark-popup", true, false);
  const s = uiScale();
  const W = window.innerWidth / s;
  const H = window.innerHeight / s;
  const height = isNote ? 260 : 190;
  const place = pos ?? {
    left: Math.max(8, Math.min(props.anchor.x / s - 130, W - 260 - 8)),
    top: Math.max(8, Math.min(props.anchor.y / s + 8, H - height - 8)),
  };
  const quote = props.mark?.quote ?? props.draft?.quote ?? "";
  // Saving a note closes the editor only when the note was stored, so a failed save keeps what was typed.
  const save = async (c: string, st: PenStyle, n: string) => {
    setSaving(true);
    const ok = await props.onSave(c, st, n);
    setSaving(false);
    // A popup closed while its note was saved has given its place to another, which stays.
    if (ok && mounted()) props.onClose();
  };
  // A highlight's colour or style applies at once and closes the popup; a failure is reported by the save.
  const choose = (c: string, st: PenStyle) => {
    void props.onSave(c, st, props.mark?.note ?? "");
    props.onClose();
  };
  const startDrag = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    const start = { x: e.clientX, y: e.clientY, ...place };
    const el = ref.current;
    el?.classList.add("float-win-dragging");
    const move = (ev: PointerEvent) => {
      const w = el?.offsetWidth ?? 260;
      const h = el?.offsetHeight ?? height;
      setPos({
        left: Math.max(0, Math.min(W - w, start.left + (ev.clientX - start.x) / s)),
        top: Math.max(0, Math.min(H - h, start.top + (ev.clientY - start.y) / s)),
      });
    };
    const up = () => {
      el?.classList.remove("float-win-dragging");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <OverlayPortal>
      <div
        ref={ref}
        data-state="open"
        data-popover-keep=""
        role="dialog"
        aria-label={isNote ? t.reader.selTools.noteTitle : t.reader.highlight}
        className="float-win fixed w-[260px] rounded-2xl bg-panel text-sm text-ink"
        style={{ left: place.left, top: place.top, zIndex: z }}
        onPointerDown={raise}
      >
        <div onPointerDown={startDrag} className="flex cursor-grab items-center gap-2 border-b border-line px-3 py-2 text-xs font-semibold text-muted">
          {isNote ? <NotebookPen size={14} className="text-accent" /> : <Highlighter size={14} className="text-accent" />}
          {isNote ? t.reader.selTools.noteTitle : t.reader.highlight}
        </div>
        <div className="p-3">
          {quote ? <p className="mb-2 line-clamp-2 border-l-2 border-accent pl-2 font-body text-xs italic text-muted">{quote}</p> : null}
          {isNote ? (
            <>
              <textarea
                autoFocus
                rows={4}
                value={note}
                onChange={(e) => setNote(e.target.value)}
                placeholder={t.reader.selTools.notePlaceholder}
                aria-label={t.reader.selTools.notePlaceholder}
                className="w-full resize-none rounded-lg border border-line bg-canvas p-2 text-sm outline-none focus:border-accent"
              />
              <div className="mt-1 flex items-center gap-1.5">
                {props.onDelete ? (
                  <button type="button" onClick={props.onDelete} aria-label={t.reader.selTools.noteDelete} title={t.reader.selTools.noteDelete} className="rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent">
                    <Trash2 size={14} />
                  </button>
                ) : null}
                <div className="flex-1" />
                <button type="button" onClick={props.onClose} className="rounded-lg px-2.5 py-1 hover:bg-accent-soft">{t.reader.selTools.noteCancel}</button>
                <button
                  type="button"
                  disabled={!note.trim() || saving}
                  onClick={() => void save(props.mark?.color ?? penPalette[0], props.mark?.style ?? "marker", note.trim())}
                  className="rounded-lg bg-accent px-2.5 py-1 font-medium text-white disabled:opacity-50"
                >
                  {t.reader.selTools.noteSave}
                </button>
              </div>
            </>
          ) : (
            <>
              <div className="flex items-center gap-1.5">
                {penPalette.map((c) => (
                  <button key={c} type="button" aria-label={c} onClick={() => choose(c, style)} className="flex h-6 w-6 items-center justify-center rounded-full border border-black/10" style={{ background: c }}>
                    {c === color && !picker ? <Check size={12} className="text-black/70" /> : null}
                  </button>
                ))}
                <button type="button" aria-label={t.reader.penColor} title={t.reader.penColor} onClick={() => setPicker(!picker)} className="flex h-6 w-6 items-center justify-center rounded-full border border-line text-muted hover:text-accent">
                  <Plus size={12} />
                </button>
              </div>
              {picker ? (
                <div className="mt-2">
                  <ColorPicker value={color} onChange={(c) => choose(c, style)} />
                </div>
              ) : null}
              <div className="mt-2 flex items-center gap-1">
                {(["marker", "underline", "wavy"] as const).map((st) => (
                  <button key={st} type="button" aria-pressed={style === st} onClick={() => choose(color, st)} className={`h-7 flex-1 rounded-lg border text-xs ${style === st ? "border-accent bg-accent-soft text-accent" : "border-line"}`}>
                    {st === "marker" ? t.reader.penMarker : st === "underline" ? t.reader.penUnderline : t.reader.penWavy}
                  </button>
                ))}
                {props.onDelete ? (
                  <button type="button" onClick={props.onDelete} aria-label={t.reader.selTools.noteDelete} title={t.reader.selTools.noteDelete} className="rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent">
                    <Trash2 size={14} />
                  </button>
                ) : null}
              </div>
            </>
          )}
        </div>
      </div>
    </OverlayPortal>
  );
}

/** The toolbar over a text selection in the article: Copy, Highlight and Annotate. */
