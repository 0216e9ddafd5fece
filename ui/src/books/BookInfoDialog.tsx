import { useRef, useState } from "react";
import { ImagePlus, Loader2 } from "lucide-react";
import { NativeApi } from "../api/native";
import type { BookInfo } from "../api/types";
import { ModalFrame } from "../controls/Overlay";
import { currentTexts, useTexts } from "../i18n";
import { BookCover } from "./BookCover";
import { noteCoverReplaced } from "./shelf";
import { errorText } from "../api/bridge";
import { useMounted } from "../controls/answers";

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(new Error("Error: read failed"));
    reader.readAsDataURL(file);
  });
}

export function BookInfoDialog(p: { book: BookInfo | null; onClose: () => void; onSaved: () => void; notify: (t: string) => void }) {
  const t = useTexts();
  const book = p.book;
  return (
    <ModalFrame open={book !== null} title={t.shelf.editInfo} onClose={p.onClose} closeLabel={t.shelf.cancel} blurBackdrop>
      {book ? <BookInfoForm key={book.id} book={book} onClose={p.onClose} onSaved={p.onSaved} notify={p.notify} /> : null}
    </ModalFrame>
  );
}

function BookInfoForm(p: { book: BookInfo; onClose: () => void; onSaved: () => void; notify: (t: string) => void }) {
  const t = useTexts();
  const [title, setTitle] = useState(p.book.title);
  const [author, setAuthor] = useState(p.book.author ?? "");
  const [preview, setPreview] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const mounted = useMounted();

  const save = async () => {
    if (saving || !title.trim()) return;
    setSaving(true);
    setError(null);
    try {
      await NativeApi.updateBookMeta(p.book.id, title.trim(), author.trim());
      if (preview) {
        await NativeApi.setBookCover(p.book.id, preview.slice(preview.indexOf(",") + 1));
        noteCoverReplaced(p.book.id);
      }
      // A form closed while it saved may have given its place to another book's.
      if (mounted()) p.onClose();
      p.onSaved();
      p.notify(currentTexts().shelf.infoSaved);
    } catch (err) {
      // What was saved before the failure stays saved; the dialog stays open with the reason.
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const field = "h-9 w-full rounded-lg border border-line bg-canvas px-3 text-sm outline-none focus:border-accent";
  return (
    <div className="flex gap-4">
      <button
        type="button"
        title={t.shelf.pickCover}
        aria-label={t.shelf.pickCover}
        onClick={() => picker.current?.click()}
        className="group relative aspect-[3/4] w-28 shrink-0 overflow-hidden rounded-lg border border-line bg-canvas"
      >
        <BookCover book={p.book} preview={preview} />
        <span className="absolute inset-x-0 bottom-0 flex items-center justify-center gap-1 bg-black/45 py-1 text-[11px] text-white">
          <ImagePlus size={12} /> {t.shelf.fieldCover}
        </span>
      </button>
      <input
        ref={picker}
        type="file"
        accept="image/*"
        hidden
        onChange={(e) => {
          const f = e.target.files?.[0];
          e.target.value = "";
          if (f) readDataUrl(f).then(setPreview).catch((err) => setError(errorText(err)));
        }}
      />
      <div className="flex min-w-0 flex-1 flex-col gap-2 text-sm">
        <label className="text-xs text-muted" htmlFor="book-title">{t.shelf.fieldTitle}</label>
        <input id="book-title" className={field} value={title} onChange={(e) => setTitle(e.target.value)} />
        <label className="text-xs text-muted" htmlFor="book-author">{t.shelf.fieldAuthor}</label>
        <input id="book-author" className={field} value={author} onChange={(e) => setAuthor(e.target.value)} />
        {error ? <p className="text-xs text-accent [overflow-wrap:anywhere]">{error}</p> : null}
        <div className="mt-2 flex justify-end gap-2">
          <button type="button" onClick={p.onClose} className="rounded-lg px-3 py-1.5 hover:bg-accent-soft">{t.shelf.cancel}</button>
          <button type="button" disabled={saving || !title.trim()} onClick={() => void save()} className="flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 font-medium text-white disabled:opacity-60">
            {saving ? <Loader2 size={14} className="animate-spin" /> : null}
            {t.shelf.save}
          </button>
        </div>
      </div>
    </div>
  );
}
