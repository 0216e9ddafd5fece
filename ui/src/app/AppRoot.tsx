import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listen } from "../api/bridge";
import { NativeApi } from "../api/native";
import type { ArticleListItem } from "../api/types";
import { currentTexts, useTexts } from "../i18n";
import { readReadingSettings, saveReadingSettings, type ReadingSettings } from "../prefs/reading";
import { readShortcuts, type ShortcutMap } from "../prefs/shortcuts";
import { currentTheme, onThemeChange, toggleTheme, type Theme } from "../prefs/theme";
import { TitleBar } from "../frame/TitleBar";
import { useFullscreen } from "../frame/fullscreen";
import { Sidebar } from "../sidebar/Sidebar";
import { ArticleList, BookList } from "../list/ArticleList";
import { ReaderView } from "../reader/ReaderView";
import { BookshelfView } from "../books/BookshelfView";
import { SettingsDrawer, type PageId } from "../settings/SettingsDrawer";
import { useAfterFirstFrame } from "../controls/afterFirstFrame";
import { ColumnResizer } from "../layout/ColumnResizer";
import { SIDEBAR_COLLAPSED, useLayoutMode, ZEN_PEEK } from "../layout/layoutMode";
import { buildScope, defaultListFilter, keptAccountFilter, keptSelection, sameSelection, type AccountFilter, type ListFilter, type SidebarSelection } from "../scope/selection";
import { useAccounts, useCoalesced, useSideLists } from "./useSideLists";
import { useColumns } from "./useColumns";
import { feedChanges } from "./listState";
import { useFeedActions } from "./useFeedActions";
import { useShortcutKeys } from "./useShortcutKeys";
import { useArticles } from "./useArticles";
import { Toast, useToast } from "./Toast";
import { ConfirmHost } from "../controls/Confirm";

export function AppRoot() {
  const t = useTexts();
  const { text: toastText, serial, notify } = useToast();
  const { lists, setLists, reload: reloadSide } = useSideLists();
  const { accounts, reload: reloadAccounts } = useAccounts();
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const [accountFilter, setAccountFilter] = useState<AccountFilter>("all");
  const [selection, setSelection] = useState<SidebarSelection>({ kind: "all" });
  const [query, setQuery] = useState("");
  const [listFilter, setListFilter] = useState<ListFilter>(defaultListFilter);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [initialPage, setInitialPage] = useState<PageId | null>(null);
  // The closed drawer holds a whole settings page (a quarter of the window's elements, and that page's loads): it
  // is made once the first screen is drawn, or at once if it is opened before then.
  const drawerMade = useAfterFirstFrame() || settingsOpen;
  const [shortcuts, setShortcuts] = useState<ShortcutMap>(readShortcuts);
  const [zen, setZen] = useState(false);
  const [zenPeek, setZenPeek] = useState(false);
  const [sideCollapsed, setSideCollapsed] = useState(false);
  const [page, setPage] = useState(0);
  const [reading, setReading] = useState<ReadingSettings>(readReadingSettings);
  const [pagedStartAtEnd, setPagedStartAtEnd] = useState(false);
  const { island, containerW, sideW, listW, ratio, dragging, dragCol, ratioDrag } = useColumns();
  const layout = useLayoutMode();
  const fullscreen = useFullscreen();

  useEffect(() => onThemeChange(setTheme), []);

  // The scope is fixed when the selection or a filter changes, not at each reload.
  const scope = useMemo(
    () => buildScope(selection, listFilter, accountFilter, lists.feeds, Math.floor(Date.now() / 1000)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [selection, listFilter, accountFilter, lists.feeds.length === 0],
  );

  const lowerCounts = useCallback(
    (feedId: number, folderId: number | null) =>
      setLists((l) => ({
        ...l,
        feeds: l.feeds.map((f) => (f.id === feedId && f.unread_count > 0 ? { ...f, unread_count: f.unread_count - 1 } : f)),
        folders: l.folders.map((f) => (f.id === folderId && f.unread_count > 0 ? { ...f, unread_count: f.unread_count - 1 } : f)),
      })),
    [setLists],
  );

  const art = useArticles({ scope, query, feeds: lists.feeds, reloadSide, setSideCounts: lowerCounts, notify, folders: lists.folders });
  const loadFirstRef = useRef(art.loadFirst);
  loadFirstRef.current = art.loadFirst;
  const reloadList = useCallback(() => void loadFirstRef.current(), []);
  const { refreshing, refreshDone, setRefreshDone, refreshAll, refreshFeed, markingRead, markAllRead, removeFeed, refreshingFolders, folderRefresh } =
    useFeedActions({ scope, feeds: lists.feeds, setArticle: art.setArticle, notify, reloadSide, reloadList });

  useEffect(() => {
    void reloadSide();
    void reloadAccounts();
    NativeApi.dockerAutostart().catch(() => {});
  }, [reloadSide, reloadAccounts]);

  useEffect(() => {
    // Also when the last account went: an empty list keeps no account to filter on.
    setAccountFilter((f) => keptAccountFilter(f, accounts));
  }, [accounts]);

  // Hundreds of feed-done events can arrive in a few seconds; reloads run at most every 1.5 s.
  const coalescedSide = useCoalesced(() => void reloadSide(), 1500);
  const coalescedBoth = useCoalesced(() => {
    void reloadSide();
    reloadList();
  }, 1500);
  const refreshingNow = useRef(refreshing);
  refreshingNow.current = refreshing;
  useEffect(() => {
    const subs: Promise<() => void>[] = [
      listen("refresh:feed-done", (payload) => {
        if (payload !== null && payload !== undefined && refreshingNow.current) setRefreshDone((n) => n + 1);
        coalescedSide();
      }),
      listen("refresh:idle", coalescedBoth),
      listen("ai:classify-done", coalescedBoth),
      listen("accounts-changed", () => {
        void reloadAccounts();
        coalescedBoth();
      }),
    ];
    return () => {
      for (const s of subs) void s.then((un) => un());
    };
  }, [coalescedSide, coalescedBoth, reloadAccounts]);

  useEffect(() => {
    document.body.classList.toggle("settings-open", settingsOpen);
  }, [settingsOpen]);

  const selectedFeed = art.article ? lists.feeds.find((f) => f.id === art.article!.feed_id) : undefined;
  const hasArticle = art.selectedId !== null;
  const zenActive = layout === "panes3" ? zen : layout === "panes2" ? hasArticle : false;

  const closeReader = useCallback(() => {
    art.closeArticle();
    setZen(false);
  }, [art]);
  useEffect(() => {
    if (!hasArticle) setZen(false);
  }, [hasArticle]);

  // A feed removed with its articles, or moved to another folder, takes its rows out of whatever is listed (every
  // scope and a search alike): list again, and close an open article whose feed is gone.
  // A selection that stood on a feed or folder now gone moves on, here for every path that removes one.
  const seenFeeds = useRef(lists.feeds);
  const seenFolders = useRef(lists.folders);
  const seenTags = useRef(lists.tagCounts);
  useEffect(() => {
    const before = { feeds: seenFeeds.current, folders: seenFolders.current, tagCounts: seenTags.current };
    seenFolders.current = lists.folders;
    seenTags.current = lists.tagCounts;
    setSelection((cur) => keptSelection(cur, before, lists));
    const { gone, moved } = feedChanges(seenFeeds.current, lists.feeds);
    seenFeeds.current = lists.feeds;
    if (!gone.size && !moved) return;
    reloadList();
    const openFeed = art.article?.feed_id ?? art.articles.find((r) => r.id === art.selectedId)?.feed_id;
    if (openFeed !== undefined && gone.has(openFeed)) closeReader();
  }, [lists.feeds, lists.folders, lists.tagCounts]); // eslint-disable-line react-hooks/exhaustive-deps
  const prevLayout = useRef(layout);
  useEffect(() => {
    if (prevLayout.current !== layout && layout === "pages") {
      setZen(false);
      setPage(hasArticle ? 2 : selection.kind === "all" ? 0 : 1);
    }
    prevLayout.current = layout;
  }, [layout, hasArticle, selection.kind]);

  const select = useCallback((s: SidebarSelection) => {
    setSelection((cur) => (sameSelection(cur, s) ? cur : s));
    setPage(1);
  }, []);

  const openRow = useCallback(
    (row: ArticleListItem) => {
      setPagedStartAtEnd(false);
      setPage(2);
      void art.open(row);
    },
    [art],
  );
  const pendingNext = useRef<number | null>(null);
  useEffect(() => {
    const from = pendingNext.current;
    if (from === null) return;
    const i = art.articles.findIndex((r) => r.id === from);
    if (i >= 0 && i + 1 < art.articles.length) {
      pendingNext.current = null;
      setPagedStartAtEnd(false);
      void art.open(art.articles[i + 1]);
    } else if (!art.hasMore) {
      pendingNext.current = null;
      notify(currentTexts().reader.noNextChapter);
    }
  }, [art.articles, art.hasMore]); // eslint-disable-line react-hooks/exhaustive-deps
  const stepTo = (dir: 1 | -1): boolean => {
    const ids = art.articles.map((a) => a.id);
    const i = art.selectedId === null ? -1 : ids.indexOf(art.selectedId);
    const j = i + dir;
    // A book longer than one list page: fetch the next page and open the neighbour once it is listed.
    if (dir === 1 && j >= ids.length && art.hasMore && art.selectedId !== null) {
      pendingNext.current = art.selectedId;
      void art.loadMore();
      return true;
    }
    if (j < 0 || j >= ids.length) return false;
    if (dir === -1) setPagedStartAtEnd(true);
    else setPagedStartAtEnd(false);
    void art.open(art.articles[j]);
    return true;
  };

  const openSettings = (p: PageId | null) => {
    setZen(false);
    setInitialPage(p);
    setSettingsOpen((o) => (p ? true : !o));
  };

  useShortcutKeys({ shortcuts, settingsOpen, art, layout, zen, refreshAll, openRow, closeReader, setZen });

  // Widths.
  const W = containerW;
  const peek = zenPeek && !zen ? ZEN_PEEK : 0;
  const sideCol = layout === "panes3" ? (zen ? (zenPeek ? ZEN_PEEK : 0) : (sideCollapsed ? SIDEBAR_COLLAPSED : sideW) - peek) : 0;
  const listCol = layout === "panes3" ? (zen ? (zenPeek ? ZEN_PEEK : 0) : listW - peek) : 0;
  const L = Math.max(1, ((W - 8) * ratio) / 100);
  const m = Math.max(1, W - L - 8);
  const slot = layout === "pages" ? { side: W, list: W, reader: W, gap: 0 } : { side: L, list: hasArticle ? L : m, reader: hasArticle ? W : m, gap: 8 };
  const shift = layout === "pages" ? page * W : hasArticle ? L + slot.list + 16 : 0;
  const books = selection.kind === "books";

  const sidebar = (width: number, natural: number) => (
    <Sidebar
      feeds={lists.feeds}
      folders={lists.folders}
      tagCounts={lists.tagCounts}
      selection={selection}
      onSelect={select}
      refreshing={refreshing}
      refreshDone={refreshDone}
      onRefreshAll={() => void refreshAll()}
      theme={theme}
      onToggleTheme={(p) => setTheme(toggleTheme(p))}
      onFeedsChanged={() => void reloadSide()}
      onArticlesChanged={reloadList}
      onRefreshFeed={refreshFeed}
      onRefreshFolder={(f) => void folderRefresh(f)}
      refreshingFolders={refreshingFolders}
      onRemoveFeed={removeFeed}
      onOpenSettings={() => openSettings(null)}
      notify={notify}
      width={width}
      naturalWidth={natural}
      zen={zen}
      forceExpanded={layout !== "panes3"}
      onCollapsedChange={setSideCollapsed}
      accounts={accounts}
      accountFilter={accountFilter}
      onAccountFilterChange={(f) => {
        setAccountFilter(f);
        select({ kind: "all" });
      }}
      onManageAccounts={() => openSettings("accounts")}
    />
  );
  const middle = (width: number, natural: number, back?: () => void) =>
    books ? (
      <BookList books={lists.books} onOpenBook={(id) => select({ kind: "feed", id })} onBackPage={back} width={width} naturalWidth={natural} />
    ) : (
      <ArticleList
        articles={art.articles}
        loading={art.loading}
        hasMore={art.hasMore}
        error={art.error}
        query={query}
        onQueryChange={setQuery}
        selectedId={art.selectedId}
        onOpen={openRow}
        onToggleStar={art.toggleStar}
        onLoadMore={() => void art.loadMore()}
        selection={selection}
        feeds={lists.feeds}
        folders={lists.folders}
        onBackToAll={() => {
          const f = selection.kind === "feed" ? lists.feeds.find((x) => x.id === selection.id) : undefined;
          select(f?.url.startsWith("ebook://") ? { kind: "books" } : { kind: "all" });
        }}
        onBackPage={back}
        onMarkAllRead={() => void markAllRead()}
        markingRead={markingRead}
        listFilter={listFilter}
        onListFilterChange={setListFilter}
        width={width}
        naturalWidth={natural}
      />
    );
  const reader = (back?: () => void) =>
    books ? (
      <BookshelfView
        books={lists.books}
        folders={lists.folders.filter((f) => f.kind === "book")}
        onOpenBook={(id) => select({ kind: "feed", id })}
        onChanged={() => void reloadSide()}
        onRemoveFeed={(id) => void removeFeed(id)}
        notify={notify}
      />
    ) : (
    <ReaderView
      article={art.article}
      loading={art.articleLoading}
      error={art.articleError}
      canAi
      zen={zen}
      onToggleZen={() => setZen((z) => !z)}
      onZenPeekChange={setZenPeek}
      onToggleStar={art.toggleStar}
      onToggleRead={art.toggleRead}
      onNextChapter={() => stepTo(1)}
      onPrevChapter={() => stepTo(-1)}
      pagedStartAtEnd={pagedStartAtEnd}
      onBackPage={back}
      notify={notify}
      reading={reading}
      onReadingChange={(r) => {
        saveReadingSettings(r);
        setReading(r);
      }}
      feedIcon={selectedFeed?.icon ?? null}
      feedParseMode={selectedFeed?.parse_mode ?? null}
      theme={theme}
      layout={layout}
    />
    );

  const classes = [
    "app-island relative flex min-h-0 flex-1 overflow-hidden bg-panel",
    layout === "panes3" ? `mx-[10px] mb-[10px] ${fullscreen ? "mt-[10px]" : "mt-1"} rounded-2xl border border-line` : "fullbleed",
    dragging ? "app-dragging" : "",
    zenActive ? "zen-mode" : "",
    zenActive || (layout === "panes3" && zenPeek) ? "stacking" : "",
    settingsOpen ? "settings-open" : "",
  ].join(" ");

  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <div ref={island} className={classes}>
        {layout === "panes3" ? (
          <>
            <div className="col-width h-full shrink-0 overflow-hidden" style={{ width: sideCol }}>
              {sidebar(sideCol, sideW)}
            </div>
            <ColumnResizer value={sideW} {...dragCol("side")} />
            <div className="col-width h-full shrink-0 overflow-hidden" style={{ width: listCol }}>
              {middle(listCol, listW)}
            </div>
            <ColumnResizer value={listW} {...dragCol("list")} />
            <div className="h-full min-w-0 flex-1">{reader()}</div>
          </>
        ) : (
          <div className="pages-track flex h-full" style={{ transform: `translate3d(${-shift}px,0,0)` }}>
            <div className="h-full shrink-0 overflow-hidden" style={{ width: slot.side }}>
              {sidebar(slot.side, slot.side)}
            </div>
            {layout === "panes2" ? (
              <ColumnResizer
                width={8}
                value={ratio}
                {...ratioDrag}
              />
            ) : null}
            <div className="h-full shrink-0 overflow-hidden" style={{ width: slot.list }}>
              {middle(slot.list, slot.list, layout === "pages" ? () => setPage(0) : undefined)}
            </div>
            {layout === "panes2" ? <div className="shrink-0" style={{ width: 8 }} /> : null}
            <div className="h-full shrink-0 overflow-hidden" style={{ width: slot.reader }}>
              {reader(layout === "pages" ? () => setPage(1) : layout === "panes2" ? closeReader : undefined)}
            </div>
          </div>
        )}
        {drawerMade ? (
          <SettingsDrawer
            open={settingsOpen}
            width={layout === "panes3" ? sideW : slot.side}
            fullWidth={layout === "pages"}
            theme={theme}
            notify={notify}
            onClose={() => {
              setSettingsOpen(false);
              void reloadSide();
            }}
            initialPage={initialPage}
            onShortcutsChanged={setShortcuts}
            onArticlesChanged={reloadList}
            onAccountsChanged={() => {
              void reloadAccounts();
              void reloadSide();
              reloadList();
            }}
          />
        ) : null}
      </div>
      <Toast text={toastText} serial={serial} />
      <ConfirmHost />
      <span className="sr-only">{t.app.name}</span>
    </div>
  );
}
