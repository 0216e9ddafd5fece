import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  ArrowDownUp, BookOpen, BookMarked, CalendarClock, CheckSquare, ChevronsLeft, ChevronsRight, Download, FileUp, FolderPlus,
  History, Inbox, Loader2, Moon, Plus, RefreshCw, ScrollText, Search, Settings, Sparkles, Star, UserCog, Sun, Tag, Trash2, Users, X,
} from "lucide-react";
import { NativeApi } from "../api/native";
import { saveDialog } from "../api/shell";
import type { Account, FeedWithUnread, FolderWithUnread, ImportReport, ParseMode, TagCount } from "../api/types";
import { Logo } from "../brand/Logo";
import { ContextMenu, type MenuItem } from "../controls/ContextMenu";
import { Dropdown } from "../controls/Dropdown";
import { triggerTooltip, usePresence } from "../controls/presence";
import { longPressHandlers } from "../controls/longPress";
import { currentLanguage, currentTexts, useTexts } from "../i18n";
import type { Theme } from "../prefs/theme";
import type { AccountFilter, SidebarSelection } from "../scope/selection";
import { Badge, FeedRow, FolderRow } from "./rows";
import { LazyRows } from "./LazyRows";
import { applyFolderParseMode, feedMenuItems, folderMenuItems, type ActionDeps } from "./actions";
import { AddFeedPopover, ImportReportCard, OpmlImportPopover, runOpmlImport } from "./AddFeed";
import { fetchImported } from "./importFetch";
import { useFeedDrag } from "./useFeedDrag";
import { FeedSortPopover, useFeedSort } from "./FeedSort";
import { BatchBar } from "./BatchBar";
import { InlineField } from "./InlineField";
import { ClassifyDialog } from "./ClassifyDialog";
import { DigestDialog } from "./DigestDialog";
import { useClassification } from "./useClassification";
import { errorText } from "../api/bridge";
import { confirmAction } from "../controls/Confirm";

export interface SidebarProps {
  feeds: FeedWithUnread[];
  folders: FolderWithUnread[];
  tagCounts: TagCount[];
  selection: SidebarSelection;
  onSelect: (s: SidebarSelection) => void;
  refreshing: boolean;
  refreshDone: number;
  onRefreshAll: () => void;
  theme: Theme;
  onToggleTheme: (p?: { x: number; y: number }) => void;
  onFeedsChanged: () => void;
  onArticlesChanged: () => void;
  onRefreshFeed: (id: number) => Promise<void>;
  onRefreshFolder: (f: FolderWithUnread) => void;
  refreshingFolders: Set<number>;
  onRemoveFeed: (id: number) => void | Promise<void>;
  onOpenSettings: () => void;
  notify: (t: string) => void;
  width: number;
  naturalWidth: number;
  zen: boolean;
  forceExpanded: boolean;
  /** Told when the user collapses or expands the sidebar, so that its column follows. */
  onCollapsedChange?: (collapsed: boolean) => void;
  accounts: Account[];
  accountFilter: AccountFilter;
  onAccountFilterChange: (f: AccountFilter) => void;
  onManageAccounts: () => void;
}

const isBook = (f: { url: string }) => f.url.startsWith("ebook://");

export function Sidebar(p: SidebarProps) {
  const t = useTexts();
  const zh = currentLanguage() === "zh";
  const sort = useFeedSort(p.onFeedsChanged);
  const [expanded, setExpanded] = useState<Set<number>>(new Set());
  const [collapsed, setCollapsedState] = useState(false);
  const setCollapsed = (c: boolean) => {
    setCollapsedState(c);
    p.onCollapsedChange?.(c);
  };
  const [searchOpen, setSearchOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [batch, setBatch] = useState(false);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; title: string; items: MenuItem[] } | null>(null);
  const [renaming, setRenaming] = useState<{ id: number; name: string } | null>(null);
  const renamingRef = useRef(renaming);
  renamingRef.current = renaming;
  const [newFolder, setNewFolder] = useState<string | null>(null);
  const [newTag, setNewTag] = useState<string | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [opmlOpen, setOpmlOpen] = useState(false);
  const [opmlTarget, setOpmlTarget] = useState("opml");
  const [report, setReport] = useState<ImportReport | null>(null);
  const [importing, setImporting] = useState(false);
  const [menuRefreshing, setMenuRefreshing] = useState<number | null>(null);
  const [applying, setApplying] = useState<number | null>(null);
  const [today, setToday] = useState(0);
  const [digestOpen, setDigestOpen] = useState(false);
  const [classifyOpen, setClassifyOpen] = useState(false);
  const classify = useClassification(p.notify);
  const addPop = usePresence(addOpen);
  const opmlPop = usePresence(opmlOpen);
  // The feed search field widens in from the search button when it opens.
  const searchField = usePresence(searchOpen);

  const accepts = useCallback(
    (accountId: number | null) =>
      p.accountFilter === "all" ? true : p.accountFilter === "local" ? accountId === null : accountId === p.accountFilter,
    [p.accountFilter],
  );
  const announcements = p.feeds.find((f) => f.is_system);
  const subs = useMemo(() => p.feeds.filter((f) => !isBook(f) && !f.is_system && accepts(f.account_id)), [p.feeds, accepts]);
  const books = p.feeds.filter(isBook);
  const feedFolders = useMemo(() => p.folders.filter((f) => f.kind !== "book" && accepts(f.account_id)), [p.folders, accepts]);
  const localFolders = feedFolders.filter((f) => f.account_id === null);
  const everyLocalFolder = useMemo(() => p.folders.filter((f) => f.kind !== "book" && f.account_id === null), [p.folders]);
  const totalUnread =
    subs.reduce((s, f) => s + f.unread_count, 0) + (announcements && typeof p.accountFilter !== "number" ? announcements.unread_count : 0);

  useEffect(() => {
    const scope: Record<string, unknown> = { unread: true, since: Math.floor(Date.now() / 1000) - 86400 };
    if (typeof p.accountFilter === "number") scope.account_id = p.accountFilter;
    else if (p.accountFilter === "local") scope.local_only = true;
    let alive = true;
    NativeApi.countScopeUnread(scope)
      .then((n) => alive && setToday(n))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [p.feeds, p.refreshDone, p.accountFilter]);

  const deps: ActionDeps = {
    notify: p.notify,
    onFeedsChanged: p.onFeedsChanged,
    onArticlesChanged: p.onArticlesChanged,
    onRefreshFeed: p.onRefreshFeed,
    onRemoveFeed: p.onRemoveFeed,
    onRefreshFolder: p.onRefreshFolder,
  };
  const refreshFromMenu = (id: number) => {
    if (menuRefreshing !== null) return;
    setMenuRefreshing(id);
    p.onRefreshFeed(id).finally(() => setMenuRefreshing(null));
  };
  const openFeedMenu = (feed: FeedWithUnread, at: { x: number; y: number }) => {
    if (batch) return;
    setMenu({ at, title: feed.is_system ? announcementLabel : feed.title.trim() || feed.url, items: feedMenuItems(feed, localFolders, deps, refreshFromMenu) });
  };
  const applyParse = (folder: FolderWithUnread, mode: ParseMode) => {
    if (applying !== null) {
      p.notify(currentTexts().sidebar.folderParseBusy);
      return;
    }
    setApplying(folder.id);
    void applyFolderParseMode(folder, mode, p.feeds, { notify: p.notify, onFeedsChanged: p.onFeedsChanged }).finally(() => setApplying(null));
  };
  const openFolderMenu = (folder: FolderWithUnread, at: { x: number; y: number }) =>
    setMenu({
      at,
      title: folder.name,
      items: folderMenuItems(folder, p.feeds, p.refreshingFolders.has(folder.id), applying, {
        ...deps,
        startRename: (f) => setRenaming({ id: f.id, name: f.name }),
        applyParseMode: applyParse,
      }),
    });

  const announcementLabel = zh ? "Quillmoor 公告" : "Quillmoor announcements";
  const isSel = (s: SidebarSelection) =>
    p.selection.kind === s.kind &&
    (s.kind === "feed" || s.kind === "folder" ? (p.selection as { id: number }).id === s.id : s.kind === "tag" ? (p.selection as { tag: string }).tag === s.tag : true);

  const canDrag = sort.mode === "custom" && !batch && !search.trim();
  const { startDrag, dragStyle, clickSwallowed } = useFeedDrag({ enabled: canDrag, subs, descending: sort.dir === "desc", onFeedsChanged: p.onFeedsChanged, notify: p.notify });

  const clickFeed = (f: FeedWithUnread) => {
    if (clickSwallowed()) return;
    if (batch) {
      setTicked((s) => {
        const n = new Set(s);
        if (n.has(f.id)) n.delete(f.id);
        else n.add(f.id);
        return n;
      });
    } else p.onSelect({ kind: "feed", id: f.id });
  };

  const feedRow = (f: FeedWithUnread, groupKey: string | null, ids: number[]) => {
    const lp = longPressHandlers((pt) => openFeedMenu(f, pt));
    return (
      <div
        key={f.id}
        style={groupKey ? dragStyle(f.id, groupKey, ids) : undefined}
        onPointerDown={groupKey ? (e) => startDrag(e, f, groupKey, ids) : undefined}
        {...lp}
      >
        <FeedRow
          feed={f}
          selected={isSel({ kind: "feed", id: f.id })}
          batch={batch}
          ticked={ticked.has(f.id)}
          spinning={menuRefreshing === f.id}
          grab={canDrag && !!groupKey}
          onClick={() => clickFeed(f)}
          onMenu={(pt) => openFeedMenu(f, pt)}
        />
      </div>
    );
  };

  const q = search.trim().toLowerCase();
  const searchHits = q ? subs.filter((f) => `${f.title} ${f.url}`.toLowerCase().includes(q)) : null;
  const topLevel = subs.filter((f) => f.folder_id === null || !feedFolders.some((d) => d.id === f.folder_id));
  const topLevelIds = topLevel.map((x) => x.id);

  const createFolder = () => {
    const name = (newFolder ?? "").trim();
    if (!name) return;
    NativeApi.createFolder(name)
      .then(() => {
        setNewFolder(null);
        p.onFeedsChanged();
      })
      .catch((err) => p.notify(errorText(err)));
  };
  const addTag = async () => {
    const name = (newTag ?? "").trim();
    if (!name) return;
    try {
      const cfg = await NativeApi.getClassifyConfig();
      if (!cfg.labels.includes(name)) await NativeApi.setClassifyLabels([...cfg.labels, name]);
      setNewTag(null);
      p.onFeedsChanged();
    } catch (err) {
      p.notify(errorText(err));
    }
  };
  const deleteTag = async (tag: string) => {
    const tx = currentTexts().sidebar;
    if (!(await confirmAction(tx.confirmDeleteTag(tag), tx.deleteTag))) return;
    // The reload moves a selection that stood on the tag.
    NativeApi.deleteTag(tag)
      .then(() => p.onFeedsChanged())
      .catch((err) => p.notify(errorText(err)));
  };
  const exportOpml = async () => {
    try {
      const path = await saveDialog({ defaultPath: currentTexts().sidebar.exportFileName, filters: [{ name: "OPML", extensions: ["opml"] }] });
      if (!path) return;
      const n = await NativeApi.exportOpmlTo(path);
      p.notify(currentTexts().sidebar.exportDone(n));
    } catch (err) {
      p.notify(errorText(err));
    }
  };
  const importOpml = async (file: File) => {
    setImporting(true);
    const before = new Set(p.feeds.map((f) => f.id));
    const r = await runOpmlImport(file, opmlTarget);
    setReport(r.report);
    if (r.ok) {
      setOpmlOpen(false);
      p.onFeedsChanged();
      if (r.report.added > 0) void fetchImported(before, p.onFeedsChanged);
    }
    setImporting(false);
  };
  const subscribe = async (url: string, folderId: number | null, mode: ParseMode): Promise<string | null> => {
    try {
      const feed = await NativeApi.addFeed(url, folderId, mode);
      p.onFeedsChanged();
      p.notify(currentTexts().toast.feedAdded);
      void p.onRefreshFeed(feed.id);
      return null;
    } catch (err) {
      return errorText(err);
    }
  };

  const visibleForBatch = searchHits ?? subs;

  const navBtn = (sel: SidebarSelection, icon: React.ReactNode, label: string, badge?: number, extra?: React.ReactNode) => (
    <div className={`group flex h-8 items-center gap-2.5 rounded-lg px-2 text-sm transition-colors hover:bg-accent-soft/70 ${isSel(sel) ? "bg-accent-soft font-semibold text-ink" : "text-ink/90"}`}>
      <button type="button" onClick={() => p.onSelect(sel)} className="flex min-w-0 flex-1 items-center gap-2.5 text-left" aria-current={isSel(sel) || undefined}>
        <span className={isSel(sel) ? "text-accent" : "text-muted"}>{icon}</span>
        <span className="truncate">{label}</span>
      </button>
      {extra}
      {badge !== undefined ? <Badge n={badge} /> : null}
    </div>
  );
  const iconBtn = "flex h-7 w-7 items-center justify-center rounded-md text-muted transition-colors hover:bg-accent-soft hover:text-accent";
  const showCollapsed = collapsed && !p.forceExpanded;
  // The icon strip and the full sidebar cross-fade; the one going away stays until it has faded out.
  const collapsedLayer = usePresence(showCollapsed, 150);
  const expandedLayer = usePresence(!showCollapsed, 150);
  const layerFade = (state: "open" | "closed") => `transition-opacity duration-150 ${state === "open" ? "opacity-100" : "pointer-events-none opacity-0"}`;

  return (
    <aside className="sidebar relative flex h-full flex-col overflow-hidden bg-pane-side" style={{ width: p.width }} aria-label={t.app.name}>
      {collapsedLayer.mounted ? (
        <div className={`absolute inset-y-0 left-0 flex w-14 flex-col items-center gap-1 py-3 ${layerFade(collapsedLayer.state)}`} aria-hidden={collapsedLayer.state === "closed" || undefined}>
          <button type="button" className={iconBtn} aria-label={t.sidebar.expandSidebar} title={t.sidebar.expandSidebar} onClick={() => setCollapsed(false)}>
            <ChevronsRight size={16} />
          </button>
          {(
            [
              [{ kind: "all" }, <Inbox key="a" size={16} />, t.sidebar.allArticles],
              [{ kind: "unread" }, <BookOpen key="u" size={16} />, t.sidebar.unread],
              [{ kind: "starred" }, <Star key="s" size={16} />, t.sidebar.starred],
              [{ kind: "recent" }, <History key="r" size={16} />, t.sidebar.recent],
            ] as [SidebarSelection, React.ReactNode, string][]
          ).map(([sel, icon, label]) => (
            <button key={label} type="button" title={label} aria-label={label} onClick={() => p.onSelect(sel)} className={`${iconBtn} ${isSel(sel) ? "bg-accent-soft text-accent" : ""}`}>
              {icon}
            </button>
          ))}
          <div className="flex-1" />
          <button type="button" data-popover-trigger="" className={iconBtn} aria-label={t.settings.open} title={t.settings.open} onClick={p.onOpenSettings}>
            <Settings size={16} />
          </button>
          <button type="button" className={iconBtn} aria-label={p.theme === "dark" ? t.theme.toLight : t.theme.toDark} title={p.theme === "dark" ? t.theme.toLight : t.theme.toDark} onClick={(e) => p.onToggleTheme({ x: e.clientX, y: e.clientY })}>
            {p.theme === "dark" ? <Sun size={16} /> : <Moon size={16} />}
          </button>
        </div>
      ) : null}
      {expandedLayer.mounted ? (
        <div className={`absolute inset-y-0 left-0 flex flex-col ${layerFade(expandedLayer.state)}`} style={{ width: p.naturalWidth, minWidth: p.naturalWidth }} aria-hidden={expandedLayer.state === "closed" || undefined}>
          <div className="flex items-center gap-2.5 px-4 pb-2 pt-3">
            <Logo theme={p.theme} size={32} />
            <span className="font-logo flex-1 truncate text-[22px] font-semibold tracking-tight">{t.app.name}</span>
            {!p.forceExpanded ? (
              <button type="button" className={iconBtn} aria-label={t.sidebar.collapseSidebar} title={t.sidebar.collapseSidebar} onClick={() => setCollapsed(true)}>
                <ChevronsLeft size={16} />
              </button>
            ) : null}
          </div>
          {p.refreshing ? <div className="px-4 pb-1 text-xs text-muted" role="status">{t.sidebar.refreshing(p.refreshDone)}</div> : null}
          <nav aria-label="Primary" className="flex flex-col gap-0.5 px-2">
            {navBtn({ kind: "all" }, <Inbox size={16} />, t.sidebar.allArticles, undefined, (
              <button type="button" aria-label={t.sidebar.refreshAll} title={t.sidebar.refreshAll} disabled={p.refreshing} onClick={p.onRefreshAll} className={`${iconBtn} h-6 w-6`}>
                <RefreshCw size={13} className={p.refreshing ? "animate-spin" : ""} />
              </button>
            ))}
            {navBtn({ kind: "unread" }, <BookOpen size={16} />, t.sidebar.unread, totalUnread, (
              <button type="button" aria-label={t.sidebar.digest} title={t.sidebar.digest} onClick={() => setDigestOpen(true)} className={`${iconBtn} h-6 w-6`}>
                <ScrollText size={13} />
              </button>
            ))}
            {navBtn({ kind: "unreadToday" }, <CalendarClock size={16} />, t.sidebar.unreadToday, today)}
            {navBtn({ kind: "starred" }, <Star size={16} />, t.sidebar.starred)}
            {navBtn({ kind: "recent" }, <History size={16} />, t.sidebar.recent)}
          </nav>
          <div className="mt-1 flex items-center gap-1 px-3">
            <Users size={14} className="shrink-0 text-muted" />
            <Dropdown
              variant="sidebar"
              className="flex-1 text-xs"
              ariaLabel={zh ? "当前账户" : "Current account"}
              value={String(p.accountFilter)}
              onChange={(v) => p.onAccountFilterChange(v === "all" || v === "local" ? v : Number(v))}
              options={[
                { value: "all", label: zh ? "所有账户" : "All accounts" },
                { value: "local", label: zh ? "本地订阅" : "Local feeds" },
                ...p.accounts.map((a) => ({ value: String(a.id), label: a.name })),
              ]}
            />
            <button
              type="button"
              onClick={p.onManageAccounts}
              aria-label={zh ? "管理账户" : "Manage accounts"}
              title={zh ? "管理账户" : "Manage accounts"}
              className={`${iconBtn} shrink-0`}
            >
              <UserCog size={14} />
            </button>
          </div>
          <div className="mx-4 my-2 h-px bg-line" />
          <nav aria-label="Feeds" className="no-scrollbar min-h-0 flex-1 overflow-y-auto px-2 pb-2">
            {announcements ? (
              <>
                <FeedRow
                  feed={announcements}
                  title={announcementLabel}
                  selected={isSel({ kind: "feed", id: announcements.id })}
                  batch={false}
                  ticked={false}
                  spinning={menuRefreshing === announcements.id}
                  onClick={() => p.onSelect({ kind: "feed", id: announcements.id })}
                  onMenu={(pt) => openFeedMenu(announcements, pt)}
                />
                <div className="mx-2 my-2 h-px bg-line" />
              </>
            ) : null}
            <div className="flex h-7 items-center gap-1 px-2 text-[11px] font-semibold uppercase tracking-wide text-muted">
              <span className="flex-1">{t.sidebar.tagsSection}</span>
              {classify.running && classify.progress ? (
                <span className="normal-case tracking-normal text-accent tabular-nums">{t.sidebar.classifyProgress(classify.progress.done, classify.progress.total)}</span>
              ) : null}
              {classify.running ? (
                <button type="button" className={`${iconBtn} h-6 w-6`} aria-label={t.sidebar.classifyCancel} title={t.sidebar.classifyCancel} onClick={classify.cancel}>
                  <Loader2 size={13} className="animate-spin" />
                </button>
              ) : (
                <button type="button" className={`${iconBtn} h-6 w-6`} aria-label={t.sidebar.classifyNow} title={t.sidebar.classifyNow} onClick={() => setClassifyOpen(true)}>
                  <Sparkles size={13} />
                </button>
              )}
              <button type="button" className={`${iconBtn} h-6 w-6`} aria-label={t.sidebar.tagsAdd} title={t.sidebar.tagsAdd} onClick={() => setNewTag(newTag === null ? "" : null)}>
                <Plus size={13} />
              </button>
            </div>
            {newTag !== null ? (
              <InlineField value={newTag} onChange={setNewTag} placeholder={t.sidebar.tagNamePlaceholder} onSubmit={() => void addTag()} onCancel={() => setNewTag(null)} />
            ) : null}
            <div
              role="button"
              tabIndex={0}
              onClick={() => p.onSelect({ kind: "books" })}
              onKeyDown={(e) => e.key === "Enter" && p.onSelect({ kind: "books" })}
              className={`flex h-7 cursor-pointer items-center gap-2 rounded-lg px-2 text-sm hover:bg-accent-soft/70 ${p.selection.kind === "books" || (p.selection.kind === "feed" && books.some((b) => b.id === (p.selection as { id: number }).id)) ? "bg-accent-soft font-semibold" : ""}`}
            >
              <BookMarked size={15} className="text-muted" />
              <span className="flex-1 truncate">{t.sidebar.ebookTag}</span>
              {books.length > 0 ? <span className="text-[11px] tabular-nums text-muted">{books.length}</span> : null}
            </div>
            {p.tagCounts.map((tc) => (
              <div
                key={tc.tag}
                role="button"
                tabIndex={0}
                onClick={() => p.onSelect({ kind: "tag", tag: tc.tag })}
                onKeyDown={(e) => e.key === "Enter" && p.onSelect({ kind: "tag", tag: tc.tag })}
                className={`group flex h-7 cursor-pointer items-center gap-2 rounded-lg px-2 text-sm hover:bg-accent-soft/70 ${tc.count === 0 ? "opacity-50" : ""} ${isSel({ kind: "tag", tag: tc.tag }) ? "bg-accent-soft font-semibold" : ""}`}
              >
                <Tag size={14} className="text-muted" />
                <span className="flex-1 truncate">{tc.tag}</span>
                {tc.count > 0 ? <span className="text-[11px] tabular-nums text-muted">{tc.count}</span> : null}
                <button
                  type="button"
                  aria-label={t.sidebar.deleteTag}
                  title={t.sidebar.deleteTag}
                  onClick={(e) => {
                    e.stopPropagation();
                    void deleteTag(tc.tag);
                  }}
                  className="touch-force-show rounded p-0.5 text-muted opacity-0 hover:text-accent group-hover:opacity-100"
                >
                  <Trash2 size={12} />
                </button>
              </div>
            ))}
            <div className="mx-2 my-2 h-px bg-line" />
            <div className="flex h-7 items-center gap-0.5 px-2">
              {!searchOpen ? <span className="flex-1 text-[11px] font-semibold uppercase tracking-wide text-muted">{t.sidebar.feedsSection}</span> : null}
              {searchOpen ? (
                <div className="flex min-w-0 flex-1 justify-end">
                  <input
                    autoFocus
                    value={search}
                    onChange={(e) => setSearch(e.target.value)}
                    placeholder={t.sidebar.searchFeeds}
                    aria-label={t.sidebar.searchFeeds}
                    style={{ width: searchField.state === "open" ? "100%" : 0 }}
                    className="h-6 min-w-0 rounded-md border border-line bg-canvas px-2 text-xs outline-none transition-[width] duration-200 focus:border-accent"
                  />
                </div>
              ) : null}
              <button
                type="button"
                className={`${iconBtn} h-6 w-6 ${searchOpen ? "text-accent" : ""}`}
                aria-label={t.sidebar.searchFeeds}
                title={t.sidebar.searchFeeds}
                onClick={() => {
                  setSearchOpen(!searchOpen);
                  setSearch("");
                }}
              >
                {searchOpen ? <X size={13} /> : <Search size={13} />}
              </button>
              <button
                type="button"
                aria-pressed={batch}
                className={`${iconBtn} h-6 w-6 ${batch ? "bg-accent-soft text-accent" : ""}`}
                aria-label={t.sidebar.batchMode}
                title={t.sidebar.batchMode}
                onClick={() => {
                  setBatch(!batch);
                  setTicked(new Set());
                }}
              >
                <CheckSquare size={13} />
              </button>
              <button
                type="button"
                data-popover-trigger=""
                className={`${iconBtn} h-6 w-6 ${sort.at || sort.mode !== "alpha" || sort.dir !== "asc" ? "text-accent" : ""}`}
                aria-label={t.sidebar.sortFeeds}
                title={triggerTooltip(sort.at !== null, t.sidebar.sortFeeds)}
                onClick={(e) => sort.toggle(e.currentTarget)}
              >
                <ArrowDownUp size={13} />
              </button>
              <button type="button" className={`${iconBtn} h-6 w-6`} aria-label={t.sidebar.addFolder} title={t.sidebar.addFolder} onClick={() => setNewFolder(newFolder === null ? "" : null)}>
                <FolderPlus size={13} />
              </button>
            </div>
            {newFolder !== null ? (
              <InlineField value={newFolder} onChange={setNewFolder} placeholder={t.sidebar.folderNamePlaceholder} onSubmit={createFolder} onCancel={() => setNewFolder(null)} />
            ) : null}
            {searchHits ? (
              searchHits.length ? (
                <LazyRows items={searchHits} render={(f) => feedRow(f, null, [])} />
              ) : (
                <p className="px-3 py-2 text-xs text-muted">{t.sidebar.noFeedMatch}</p>
              )
            ) : (
              <>
                {feedFolders.map((folder) => {
                  const inside = subs.filter((f) => f.folder_id === folder.id);
                  const ids = inside.map((f) => f.id);
                  const open = expanded.has(folder.id);
                  const lp = longPressHandlers((pt) => openFolderMenu(folder, pt));
                  return (
                    <div key={`d${folder.id}`}>
                      <div {...lp}>
                        <FolderRow
                          folder={folder}
                          open={open}
                          selected={isSel({ kind: "folder", id: folder.id })}
                          refreshing={p.refreshingFolders.has(folder.id)}
                          renaming={renaming?.id === folder.id}
                          renameValue={renaming?.id === folder.id ? renaming.name : ""}
                          onRenameChange={(name) => setRenaming({ id: folder.id, name })}
                          onRenameDone={(commit) => {
                            // Enter ends the field, and the field's blur as it goes must not rename a second time.
                            const r = renamingRef.current;
                            if (!r || r.id !== folder.id) return;
                            renamingRef.current = null;
                            setRenaming(null);
                            if (!commit || !r.name.trim()) return;
                            NativeApi.renameFolder(folder.id, r.name.trim()).then(p.onFeedsChanged).catch((err) => p.notify(errorText(err)));
                          }}
                          onToggle={() =>
                            setExpanded((s) => {
                              const n = new Set(s);
                              if (n.has(folder.id)) n.delete(folder.id);
                              else n.add(folder.id);
                              return n;
                            })
                          }
                          onSelect={() => p.onSelect({ kind: "folder", id: folder.id })}
                          onMenu={(pt) => openFolderMenu(folder, pt)}
                        />
                      </div>
                      {open ? (
                        <div className="ml-[15px] border-l border-line pl-1.5">
                          <LazyRows items={inside} render={(f) => feedRow(f, `d${folder.id}`, ids)} />
                        </div>
                      ) : null}
                    </div>
                  );
                })}
                <LazyRows items={topLevel} render={(f) => feedRow(f, "top", topLevelIds)} />
              </>
            )}
          </nav>
          {report ? <ImportReportCard report={report} onDismiss={() => setReport(null)} /> : null}
          {batch ? (
            <BatchBar visible={visibleForBatch} subs={subs} ticked={ticked} onTicked={setTicked} localFolders={localFolders} deps={deps} iconBtn={iconBtn} />
          ) : null}
          <div className="relative flex items-center gap-1 border-t border-line px-2 py-2">
            {addPop.mounted ? (
              <AddFeedPopover state={addPop.state} folders={localFolders} everyFolder={everyLocalFolder} notify={p.notify} onSubmit={subscribe} onFeedsChanged={p.onFeedsChanged} onClose={() => setAddOpen(false)} />
            ) : null}
            {opmlPop.mounted ? (
              <OpmlImportPopover state={opmlPop.state} folders={feedFolders} target={opmlTarget} onTarget={setOpmlTarget} importing={importing} onImport={(f) => void importOpml(f)} onClose={() => setOpmlOpen(false)} />
            ) : null}
            <button type="button" data-popover-trigger="" onClick={() => { setOpmlOpen(false); setAddOpen(!addOpen); }} className="flex h-8 items-center gap-1.5 rounded-lg bg-accent px-2.5 text-sm font-medium text-white shadow-sm hover:opacity-90" aria-label={t.sidebar.addFeed} title={triggerTooltip(addOpen, t.sidebar.addFeed)}>
              <Plus size={15} />
              <span className="truncate">{t.sidebar.addFeed}</span>
            </button>
            <button type="button" data-popover-trigger="" disabled={importing} onClick={() => { setAddOpen(false); setOpmlOpen(!opmlOpen); }} className={iconBtn} aria-label={t.sidebar.importOpml} title={triggerTooltip(opmlOpen, t.sidebar.importOpml)}>
              {importing ? <Loader2 size={15} className="animate-spin" /> : <FileUp size={15} />}
            </button>
            <button type="button" onClick={() => void exportOpml()} className={iconBtn} aria-label={t.sidebar.exportOpml} title={t.sidebar.exportOpml}>
              <Download size={15} />
            </button>
            <div className="flex-1" />
            <button type="button" data-popover-trigger="" onClick={p.onOpenSettings} className={iconBtn} aria-label={t.settings.open} title={t.settings.open}>
              <Settings size={15} />
            </button>
            <button
              type="button"
              onClick={(e) => p.onToggleTheme({ x: e.clientX, y: e.clientY })}
              className={iconBtn}
              aria-label={p.theme === "dark" ? t.theme.toLight : t.theme.toDark}
              title={p.theme === "dark" ? t.theme.toLight : t.theme.toDark}
            >
              {p.theme === "dark" ? <Sun size={15} /> : <Moon size={15} />}
            </button>
          </div>
        </div>
      ) : null}
      <FeedSortPopover sort={sort} />
      <ContextMenu anchor={menu?.at ?? null} title={menu?.title} items={menu?.items ?? []} onClose={() => setMenu(null)} />
      <DigestDialog open={digestOpen} onClose={() => setDigestOpen(false)} feeds={p.feeds} />
      <ClassifyDialog
        open={classifyOpen}
        onClose={() => setClassifyOpen(false)}
        folders={feedFolders}
        feeds={subs}
        beforeStart={classify.serial}
        onStarted={classify.started}
      />
    </aside>
  );
}
