import { useRef, useState } from "react";
import { Book, Check, Heart, Pencil, FolderInput, Plus, Trash2 } from "lucide-react";
import { NativeApi } from "../api/native";
import type { BookInfo, FolderWithUnread } from "../api/types";
import { ContextMenu, type MenuItem } from "../controls/ContextMenu";
import { longPressHandlers } from "../controls/longPress";
import { useTexts } from "../i18n";
import { BookCover } from "./BookCover";
import { BookInfoDialog } from "./BookInfoDialog";
import { bookTitle, filterBooks, type ShelfFilter } from "./shelf";
import { errorText } from "../api/bridge";
import { confirmAction } from "../controls/Confirm";

export function BookshelfView(p: {
  books: BookInfo[];
  folders: FolderWithUnread[];
  onOpenBook: (id: number) => void;
  onChanged: () => void;
  onRemoveFeed: (id: number) => void;
  notify: (t: string) => void;
}) {
  const t = useTexts();
  const [filter, setFilter] = useState<ShelfFilter>("all");
  const [menu, setMenu] = useState<{ book: BookInfo; at: { x: number; y: number } } | null>(null);
  const [editing, setEditing] = useState<BookInfo | null>(null);
  const shown = filterBooks(p.books, filter);

  const run = (action: Promise<unknown>) =>
    action.then(p.onChanged).catch((err) => p.notify(errorText(err)));
  const toggleFavorite = (b: BookInfo) => run(NativeApi.setFeedFavorite(b.id, !b.favorite));
  const menuItems = (b: BookInfo): MenuItem[] => [
    { key: "edit", label: t.shelf.editInfo, icon: <Pencil size={15} />, onSelect: () => setEditing(b) },
    { key: "fav", label: b.favorite ? t.shelf.unfavorite : t.shelf.favorite, icon: <Heart size={15} />, onSelect: () => void toggleFavorite(b) },
    {
      key: "move",
      label: t.shelf.moveTo,
      icon: <FolderInput size={15} />,
      children: [{ id: null as number | null, name: t.shelf.unfiled }, ...p.folders.map((f) => ({ id: f.id as number | null, name: f.name }))].map((f) => ({
        key: `to-${f.id ?? "none"}`,
        label: f.name,
        hint: b.folder_id === f.id ? <Check size={14} /> : undefined,
        onSelect: () => void run(NativeApi.setFeedFolder(b.id, f.id)),
      })),
    },
    {
      key: "remove",
      label: t.shelf.remove,
      icon: <Trash2 size={15} />,
      danger: true,
      onSelect: () => {
        void confirmAction(t.shelf.confirmRemove(bookTitle(b)), t.shelf.remove).then((yes) => yes && p.onRemoveFeed(b.id));
      },
    },
  ];

  return (
    <section className="flex h-full flex-col overflow-hidden bg-panel" aria-label={t.sidebar.ebookTag}>
      <ShelfHeader filter={filter} onFilter={setFilter} folders={p.folders} onChanged={p.onChanged} notify={p.notify} />
      <div className="min-h-0 flex-1 overflow-y-auto p-5">
        {shown.length === 0 ? (
          <p className="flex h-full items-center justify-center px-6 text-center text-sm text-muted">{t.shelf.empty}</p>
        ) : (
          <div className="grid gap-5" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(120px, 1fr))" }}>
            {shown.map((b) => (
              <BookCard key={b.id} book={b} onOpen={() => p.onOpenBook(b.id)} onFavorite={() => void toggleFavorite(b)} onMenu={(at) => setMenu({ book: b, at })} />
            ))}
          </div>
        )}
      </div>
      <ContextMenu anchor={menu?.at ?? null} title={menu ? bookTitle(menu.book) : undefined} items={menu ? menuItems(menu.book) : []} onClose={() => setMenu(null)} />
      <BookInfoDialog book={editing} onClose={() => setEditing(null)} onSaved={p.onChanged} notify={p.notify} />
    </section>
  );
}

function ShelfHeader(p: { filter: ShelfFilter; onFilter: (f: ShelfFilter) => void; folders: FolderWithUnread[]; onChanged: () => void; notify: (t: string) => void }) {
  const t = useTexts();
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const create = () => {
    const n = name.trim();
    if (!n) return;
    NativeApi.createBookFolder(n)
      .then(() => {
        setName("");
        setAdding(false);
        p.onChanged();
      })
      .catch((err) => p.notify(errorText(err)));
  };
  const chip = (active: boolean) =>
    `shrink-0 rounded-full border px-3 py-1 text-xs transition-colors ${active ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line text-muted hover:text-ink"}`;
  const chips: { key: string; value: ShelfFilter; label: string }[] = [
    { key: "all", value: "all", label: t.shelf.all },
    { key: "fav", value: "favorites", label: t.shelf.favorites },
    { key: "unfiled", value: "unfiled", label: t.shelf.unfiled },
    ...p.folders.map((f) => ({ key: `f${f.id}`, value: f.id as ShelfFilter, label: f.name })),
  ];
  return (
    <div className="shrink-0 border-b border-line">
      <div className="flex h-14 items-center gap-3 overflow-x-auto px-5">
        <Book size={18} className="shrink-0 text-muted" />
        <h1 className="shrink-0 text-base font-semibold">{t.sidebar.ebookTag}</h1>
        <span className="h-5 w-px shrink-0 bg-line" />
        {chips.map((c) => (
          <button key={c.key} type="button" aria-pressed={p.filter === c.value} className={chip(p.filter === c.value)} onClick={() => p.onFilter(c.value)}>
            {c.label}
          </button>
        ))}
        <button
          type="button"
          title={t.shelf.newFolder}
          aria-label={t.shelf.newFolder}
          aria-expanded={adding}
          onClick={() => {
            setAdding((a) => !a);
            setTimeout(() => input.current?.focus(), 0);
          }}
          className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full border border-dashed border-line text-muted hover:border-accent hover:text-accent"
        >
          <Plus size={14} />
        </button>
      </div>
      {adding ? (
        <div className="flex items-center gap-2 px-5 pb-3">
          <input
            ref={input}
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") create();
              else if (e.key === "Escape") setAdding(false);
            }}
            placeholder={t.shelf.folderPlaceholder}
            aria-label={t.shelf.folderPlaceholder}
            className="h-8 w-56 rounded-lg border border-line bg-canvas px-3 text-sm outline-none focus:border-accent"
          />
          <button type="button" disabled={!name.trim()} onClick={create} aria-label={t.shelf.newFolder} className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent text-white disabled:opacity-50">
            <Check size={15} />
          </button>
        </div>
      ) : null}
    </div>
  );
}

function BookCard(p: { book: BookInfo; onOpen: () => void; onFavorite: () => void; onMenu: (at: { x: number; y: number }) => void }) {
  const t = useTexts();
  const b = p.book;
  const fav = !!b.favorite;
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={p.onOpen}
      // Enter on the heart button inside is that button's own; only the card itself opens the book.
      onKeyDown={(e) => e.key === "Enter" && e.target === e.currentTarget && p.onOpen()}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onMenu({ x: e.clientX, y: e.clientY });
      }}
      {...longPressHandlers(p.onMenu)}
      className="book-card group flex cursor-pointer flex-col gap-1.5 rounded-xl p-1.5 outline-none hover:bg-ink/[0.035] focus-visible:ring-2 focus-visible:ring-accent"
    >
      <div className="relative aspect-[3/4] overflow-hidden rounded-lg bg-canvas page-shadow">
        <BookCover book={b} />
        <button
          type="button"
          title={fav ? t.shelf.unfavorite : t.shelf.favorite}
          aria-label={fav ? t.shelf.unfavorite : t.shelf.favorite}
          aria-pressed={fav}
          onClick={(e) => {
            e.stopPropagation();
            p.onFavorite();
          }}
          className={`book-fav touch-force-show absolute bottom-1.5 right-1.5 flex h-7 w-7 items-center justify-center rounded-full bg-black/40 text-white transition-opacity ${fav ? "is-fav text-red-500 opacity-100" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100"}`}
        >
          <Heart size={14} fill={fav ? "currentColor" : "none"} className={fav ? "text-red-500" : ""} />
        </button>
      </div>
      <div className="line-clamp-2 text-sm font-medium leading-snug [overflow-wrap:anywhere]">{bookTitle(b)}</div>
      <div className="truncate text-xs text-muted">{b.author || "\u00a0"}</div>
      <div className="text-[11px] tabular-nums text-muted">{t.shelf.chapters(b.total_count)}</div>
    </div>
  );
}
