import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import { ArrowLeft, BookOpen, CalendarClock, CheckCheck, Folder, History, ListFilter as FilterIcon, Loader2, Pin, Rss, Search, Star, Tag, Book } from "lucide-react";
import { BookCover } from "../books/BookCover";
import type { ArticleListItem, BookInfo, FeedWithUnread, FolderWithUnread } from "../api/types";
import { proxiedImageUrl, thumbnailUrl } from "../api/urls";
import { useTexts } from "../i18n";
import { formatRelativeTime } from "../prefs/time";
import type { ListFilter, SidebarSelection } from "../scope/selection";
import { useEscape, usePresence } from "../controls/presence";
import { afterNextFrameDrawn } from "../controls/afterFirstFrame";
import { ROW_PITCH, splitSnippet, visibleRange } from "./snippet";
import { FeedIcon } from "../sidebar/rows";

export interface ArticleListProps {
  articles: ArticleListItem[];
  loading: boolean;
  hasMore: boolean;
  error: string | null;
  query: string;
  onQueryChange: (q: string) => void;
  selectedId: number | null;
  onOpen: (row: ArticleListItem) => void;
  onToggleStar: (row: ArticleListItem) => void;
  onLoadMore: () => void;
  selection: SidebarSelection;
  feeds: FeedWithUnread[];
  folders: FolderWithUnread[];
  onBackToAll: () => void;
  onBackPage?: () => void;
  onMarkAllRead: () => void;
  markingRead: boolean;
  listFilter: ListFilter;
  onListFilterChange: (f: ListFilter) => void;
  width: number;
  naturalWidth: number;
}

/** A search snippet with its matches highlighted; nothing in it is ever taken as markup. */
function highlightSnippet(text: string) {
  return (
    <>
      {splitSnippet(text).map((p, i) =>
        p.marked ? (
          <mark key={i} className="rounded-sm bg-accent-soft px-0.5 text-accent">
            {p.text}
          </mark>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}

/**
 * A row's picture: the thumbnail, then once the proxied or raw picture, then nothing. The attempt is derived from
 * the failures recorded for this very address, never reset by an effect: a reset that runs after the first
 * failure (an effect still pending when a fast error arrives) would put the failed address back and leave the
 * broken picture standing, since that address fails no more. Each attempt is an element of its own.
 */
function Thumb({ url, proxy }: { url: string; proxy: boolean }) {
  const [failed, setFailed] = useState({ url, count: 0 });
  const stage = failed.url === url ? failed.count : 0;
  if (stage > 1) return null;
  const src = stage === 0 ? thumbnailUrl(url) : proxy ? proxiedImageUrl(url) : url;
  // An attempt fails once, however many events say so.
  const fail = () => setFailed((f) => ((f.url === url ? f.count : 0) === stage ? { url, count: stage + 1 } : f));
  return (
    <img
      key={src}
      src={src}
      alt=""
      loading="lazy"
      decoding="async"
      referrerPolicy="no-referrer"
      onError={fail}
      // A scheme answer that is no picture can end in a "load" of an empty image rather than an error.
      onLoad={(e) => e.currentTarget.naturalWidth === 0 && fail()}
      className="h-14 w-14 shrink-0 rounded-lg bg-canvas object-cover"
    />
  );
}

const ArticleRow = memo(function ArticleRow(props: {
  row: ArticleListItem;
  top: number;
  selected: boolean;
  proxy: boolean;
  onOpen: (row: ArticleListItem) => void;
  onToggleStar: (row: ArticleListItem) => void;
}) {
  const t = useTexts();
  const r = props.row;
  return (
    <div className="absolute inset-x-0 px-2" style={{ top: props.top + 4, height: 80 }}>
      <div
        role="button"
        tabIndex={0}
        aria-current={props.selected || undefined}
        onClick={() => props.onOpen(r)}
        onKeyDown={(e) => {
          if (e.key === "Enter") props.onOpen(r);
        }}
        className={`group flex h-full cursor-pointer gap-3 rounded-xl px-3 py-2.5 transition-[background-color,transform] duration-150 ${props.selected ? "bg-accent-soft" : "hover:translate-x-px hover:bg-ink/[0.035]"}`}
      >
        <div className="flex min-w-0 flex-1 flex-col justify-center gap-0.5">
          <div className="flex items-center gap-2">
            <span className={`h-1.5 w-1.5 shrink-0 rounded-full bg-accent ${r.read ? "invisible" : ""}`} />
            <span className={`min-w-0 flex-1 truncate text-sm ${r.read ? "text-muted" : "font-semibold text-ink"}`}>{r.title.trim() || t.reader.untitled}</span>
            {r.pinned ? <Pin size={11} className="shrink-0 text-muted" aria-label={t.list.pinned} /> : null}
            <button
              type="button"
              aria-label={r.starred ? t.list.unstar : t.list.star}
              title={r.starred ? t.list.unstar : t.list.star}
              aria-pressed={r.starred}
              onClick={(e) => {
                e.stopPropagation();
                props.onToggleStar(r);
              }}
              onKeyDown={(e) => e.stopPropagation()}
              className={`touch-force-show shrink-0 rounded p-0.5 transition-opacity focus:opacity-100 ${r.starred ? "text-accent" : "text-muted opacity-0 group-hover:opacity-100"}`}
            >
              <Star size={14} fill={r.starred ? "currentColor" : "none"} />
            </button>
          </div>
          <div className="truncate pl-3.5 text-xs text-muted">
            {r.feed_title} · {formatRelativeTime(r.published_at)}
          </div>
          <div className="truncate pl-3.5 text-xs text-muted/90">{r.snippet ? highlightSnippet(r.snippet) : r.summary}</div>
        </div>
        {r.image_url ? <Thumb url={r.image_url} proxy={props.proxy} /> : null}
      </div>
    </div>
  );
});

function headerFor(sel: SidebarSelection, feeds: FeedWithUnread[], folders: FolderWithUnread[], t: ReturnType<typeof useTexts>) {
  if (sel.kind === "feed") {
    const f = feeds.find((x) => x.id === sel.id);
    if (f) return { icon: f.icon ? <FeedIcon feed={f} size={20} /> : <Rss size={18} />, title: f.title.trim() || f.url, feed: f };
  }
  if (sel.kind === "folder") {
    const f = folders.find((x) => x.id === sel.id);
    if (f) return { icon: <Folder size={18} />, title: f.name };
  }
  if (sel.kind === "tag") return { icon: <Tag size={18} />, title: sel.tag };
  if (sel.kind === "unread") return { icon: <BookOpen size={18} />, title: t.sidebar.unread };
  if (sel.kind === "unreadToday") return { icon: <CalendarClock size={18} />, title: t.sidebar.unreadToday };
  if (sel.kind === "starred") return { icon: <Star size={18} />, title: t.sidebar.starred };
  if (sel.kind === "recent") return { icon: <History size={18} />, title: t.sidebar.recent };
  return { icon: <Rss size={18} />, title: t.sidebar.allArticles };
}

function ListFilterPopover({ filter, onChange }: { filter: ListFilter; onChange: (f: ListFilter) => void }) {
  const t = useTexts();
  const [open, setOpen] = useState(false);
  const { mounted, state } = usePresence(open);
  const wrap = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      if (!wrap.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("scroll", outside, true);
    return () => {
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("scroll", outside, true);
    };
  }, [open]);
  useEscape(open, () => setOpen(false));
  const active = open || filter.days !== null || filter.asc;
  const chip = (on: boolean) =>
    `h-7 rounded-lg border px-2.5 text-xs transition-colors ${on ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line text-ink hover:border-accent/50"}`;
  return (
    <div ref={wrap} className="relative">
      <button
        type="button"
        aria-label={t.list.filter}
        title={t.list.filter}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className={`flex h-8 w-8 items-center justify-center rounded-lg transition-colors hover:bg-accent-soft ${active ? "text-accent" : "text-muted"}`}
      >
        <FilterIcon size={16} />
      </button>
      {mounted ? (
        <div role="dialog" aria-label={t.list.filter} data-state={state} className="popover absolute right-0 top-full z-50 mt-1 w-56 rounded-xl border border-line bg-panel p-3 shadow-xl">
          <div className="mb-1.5 text-xs font-semibold text-muted">{t.list.filterTime}</div>
          <div className="mb-3 flex flex-wrap gap-1.5">
            {[null, 1, 3, 7, 15, 30].map((d) => (
              <button key={String(d)} type="button" className={chip(filter.days === d)} onClick={() => onChange({ ...filter, days: d })}>
                {d === null ? t.list.filterAll : t.list.filterDays(d)}
              </button>
            ))}
          </div>
          <div className="mb-1.5 text-xs font-semibold text-muted">{t.list.filterSort}</div>
          <div className="flex gap-1.5">
            <button type="button" className={chip(!filter.asc)} onClick={() => onChange({ ...filter, asc: false })}>{t.list.sortDesc}</button>
            <button type="button" className={chip(filter.asc)} onClick={() => onChange({ ...filter, asc: true })}>{t.list.sortAsc}</button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

const LIST_FILLED = "quillmoor:list-filled";

export function ArticleList(p: ArticleListProps) {
  const t = useTexts();
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const firstId = p.articles[0]?.id;
  const h = headerFor(p.selection, p.feeds, p.folders, t);
  const isBookFeed = !!h.feed && h.feed.url.startsWith("ebook://");
  const proxyFeeds = new Set(p.feeds.filter((f) => f.media_proxy).map((f) => f.id));
  const filled = p.articles.length > 0;

  // The first time rows are on screen after a start, as a performance mark (tests/bench/window.py reads it), set
  // once the frame that shows them has been drawn.
  useEffect(() => {
    if (!filled || performance.getEntriesByName(LIST_FILLED).length > 0) return;
    afterNextFrameDrawn(() => {
      if (performance.getEntriesByName(LIST_FILLED).length === 0) performance.mark(LIST_FILLED);
    });
  }, [filled]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setView((v) => ({ ...v, top: 0 }));
  }, [firstId]);

  const range = visibleRange(view.top, view.height, p.articles.length);
  useEffect(() => {
    if (p.articles.length && range.end === p.articles.length && p.hasMore && !p.loading) p.onLoadMore();
  }, [range.end, p.articles.length, p.hasMore, p.loading, p.onLoadMore]);

  const back = p.onBackPage ? (
    <button type="button" onClick={p.onBackPage} aria-label={t.reader.backToList} title={t.reader.backToList} className="flex h-8 w-8 items-center justify-center rounded-lg text-muted hover:bg-accent-soft hover:text-accent">
      <ArrowLeft size={16} />
    </button>
  ) : p.selection.kind === "feed" ? (
    <button
      type="button"
      onClick={p.onBackToAll}
      aria-label={isBookFeed ? t.reader.backToShelf : t.sidebar.backToAll}
      title={isBookFeed ? t.reader.backToShelf : t.sidebar.backToAll}
      className="flex h-8 w-8 items-center justify-center rounded-lg text-muted hover:bg-accent-soft hover:text-accent"
    >
      <ArrowLeft size={16} />
    </button>
  ) : null;

  return (
    <section className="list-pane flex h-full flex-col overflow-hidden bg-pane-list" style={{ width: p.width }} aria-label={h.title}>
      <div className="flex flex-col gap-2 px-3 pb-2 pt-3" style={{ width: p.naturalWidth, maxWidth: "100%" }}>
        <div className="flex items-center gap-1.5">
          {back}
          <span className="flex h-8 w-6 items-center justify-center text-muted">{h.icon}</span>
          <h1 className="min-w-0 flex-1 truncate text-base font-semibold">{h.title}</h1>
          {p.selection.kind !== "recent" ? <ListFilterPopover filter={p.listFilter} onChange={p.onListFilterChange} /> : null}
          <button
            type="button"
            aria-label={t.list.markAllRead}
            title={t.list.markAllRead}
            aria-busy={p.markingRead}
            disabled={p.markingRead}
            onClick={p.onMarkAllRead}
            className="flex h-8 w-8 items-center justify-center rounded-lg text-muted transition-colors hover:bg-accent-soft hover:text-accent disabled:opacity-50"
          >
            {p.markingRead ? <Loader2 size={16} className="animate-spin" /> : <CheckCheck size={16} />}
          </button>
        </div>
        <label className="flex h-9 items-center gap-2 rounded-xl border border-line bg-panel px-3 focus-within:border-accent">
          <Search size={14} className="shrink-0 text-muted" />
          <input
            id="tdwl-search"
            type="search"
            value={p.query}
            onChange={(e) => p.onQueryChange(e.target.value)}
            placeholder={t.list.searchPlaceholder}
            aria-label={t.list.searchPlaceholder}
            className="h-full min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted/70"
          />
        </label>
      </div>
      <div ref={scroller} className="pane-scroller relative min-h-0 flex-1 overflow-y-auto" onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}>
        {p.error ? (
          <div role="alert" className="px-5 py-8 text-center text-sm">
            <p className="font-medium text-ink">{t.list.loadFailed}</p>
            <p className="mt-1 text-xs text-muted [overflow-wrap:anywhere]">{p.error}</p>
          </div>
        ) : p.articles.length === 0 && !p.loading ? (
          <p className="px-5 py-10 text-center text-sm text-muted">{p.query.trim() ? t.list.noMatch : t.list.empty}</p>
        ) : (
          <>
            <div className="relative" style={{ height: p.articles.length * ROW_PITCH }}>
              {p.articles.slice(range.start, range.end).map((r, i) => (
                <ArticleRow
                  key={r.id}
                  row={r}
                  top={(range.start + i) * ROW_PITCH}
                  selected={r.id === p.selectedId}
                  proxy={proxyFeeds.has(r.feed_id)}
                  onOpen={p.onOpen}
                  onToggleStar={p.onToggleStar}
                />
              ))}
            </div>
            {p.loading ? (
              <p className="py-4 text-center text-xs text-muted">{t.list.loading}</p>
            ) : !p.hasMore && p.articles.length > 0 ? (
              <p className="py-4 text-center text-xs text-muted">{t.list.end}</p>
            ) : null}
          </>
        )}
      </div>
    </section>
  );
}

export function BookList(p: { books: BookInfo[]; onOpenBook: (id: number) => void; onBackPage?: () => void; width: number; naturalWidth: number }) {
  const t = useTexts();
  return (
    <section className="list-pane flex h-full flex-col overflow-hidden bg-pane-list" style={{ width: p.width }} aria-label={t.sidebar.ebookTag}>
      <div className="flex items-center gap-1.5 px-3 pb-2 pt-3">
        {p.onBackPage ? (
          <button type="button" onClick={p.onBackPage} aria-label={t.reader.backToList} title={t.reader.backToList} className="flex h-8 w-8 items-center justify-center rounded-lg text-muted hover:bg-accent-soft">
            <ArrowLeft size={16} />
          </button>
        ) : null}
        <Book size={18} className="text-muted" />
        <h1 className="flex-1 truncate text-base font-semibold">{t.sidebar.ebookTag}</h1>
        <span className="text-xs tabular-nums text-muted">{p.books.length}</span>
      </div>
      <div className="pane-scroller min-h-0 flex-1 overflow-y-auto px-2 pb-3">
        {p.books.length === 0 ? (
          <p className="px-4 py-10 text-center text-sm text-muted">{t.shelf.empty}</p>
        ) : (
          p.books.map((b) => <BookListRow key={b.id} book={b} onOpen={() => p.onOpenBook(b.id)} />)
        )}
      </div>
    </section>
  );
}

function BookListRow({ book, onOpen }: { book: BookInfo; onOpen: () => void }) {
  const t = useTexts();
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(e) => e.key === "Enter" && onOpen()}
      className="flex cursor-pointer items-center gap-3 rounded-xl px-2 py-2 hover:bg-ink/[0.035]"
    >
      <div className="flex h-12 w-9 shrink-0 items-center justify-center overflow-hidden rounded bg-canvas text-muted shadow-sm">
        <BookCover book={book} iconSize={16} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{book.title.trim() || book.url}</div>
        <div className="truncate text-xs text-muted">
          {book.author ? `${book.author} · ` : ""}
          {t.shelf.chapters(book.total_count)}
        </div>
      </div>
    </div>
  );
}
