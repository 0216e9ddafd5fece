import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listen, errorText } from "../api/bridge";
import { NativeApi } from "../api/native";
import type { ArticleListItem, ArticleView, FolderWithUnread } from "../api/types";
import { currentLanguage, currentTexts, useTexts } from "../i18n";
import { readReadingSettings, saveReadingSettings, type ReadingSettings } from "../prefs/reading";
import { readShortcuts, type ShortcutMap } from "../prefs/shortcuts";
import { currentTheme, onThemeChange, toggleTheme, type Theme } from "../prefs/theme";
import { uiScale } from "../prefs/appearance";
import { TitleBar } from "../frame/TitleBar";
import { toggleFullscreen, useFullscreen } from "../frame/fullscreen";
import { Sidebar } from "../sidebar/Sidebar";
import { ArticleList, BookList } from "../list/ArticleList";
import { ReaderView } from "../reader/ReaderView";
import { BookshelfView } from "../books/BookshelfView";
import { SettingsDrawer, type PageId } from "../settings/SettingsDrawer";
import { useAfterFirstFrame } from "./afterFirstFrame";
import { ColumnResizer } from "../layout/ColumnResizer";
import {
  fitColumns, LIST_LIMITS, READER_MIN, onPanePrefsChange, readColumn, readPanePrefs, saveColumns, SIDEBAR_COLLAPSED, SIDEBAR_LIMITS, updatePanePrefs, useLayoutMode, ZEN_PEEK,
} from "../layout/layoutMode";
import { buildScope, defaultListFilter, keptAccountFilter, sameSelection, type AccountFilter, type ListFilter, type SidebarSelection } from "./selection";
import { useAccounts, useCoalesced, useSideLists } from "./useSideLists";
import { useArticles } from "./useArticles";
import { keyCommand, keyContextOf, stepIndex } from "./keyboard";
import { Toast, useToast } from "./Toast";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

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
  const [refreshing, setRefreshing] = useState(false);
  const [refreshDone, setRefreshDone] = useState(0);
  const [markingRead, setMarkingRead] = useState(false);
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
  const [refreshingFolders, setRefreshingFolders] = useState<Set<number>>(new Set());
  const [sideW, setSideW] = useState(() => readColumn("col.sidebar"));
  const [listW, setListW] = useState(() => readColumn("col.list"));
  const [ratio, setRatio] = useState(() => readPanePrefs().twoPaneRatio);
  useEffect(() => onPanePrefsChange((p) => setRatio(p.twoPaneRatio)), []);
  const [dragging, setDragging] = useState(false);
  const [containerW, setContainerW] = useState(() => window.innerWidth / uiScale() - 20);
  const island = useRef<HTMLDivElement>(null);
  const dragStart = useRef({ side: 0, list: 0, ratio: 50 });
  const moved = useRef<number | null>(null);
  const layout = useLayoutMode();
  const fullscreen = useFullscreen();
  const refreshingRef = useRef(false);
  const markingRef = useRef(false);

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

  useEffect(() => {
    const el = island.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setContainerW(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  useEffect(() => {
    if (dragging) return;
    const f = fitColumns(containerW, sideW, listW);
    if (f.sidebar !== sideW) setSideW(f.sidebar);
    if (f.list !== listW) setListW(f.list);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [containerW]);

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

  const refreshAll = useCallback(async () => {
    if (refreshingRef.current) return;
    refreshingRef.current = true;
    setRefreshing(true);
    setRefreshDone(0);
    try {
      const r = await NativeApi.refreshAll();
      const tx = currentTexts();
      const zh = currentLanguage() === "zh";
      // A refresh in which feeds failed is not "up to date"; say how many failed.
      if (r.failed > 0) {
        const failed = zh ? `${r.failed} 个订阅源刷新失败` : `${r.failed} ${r.failed === 1 ? "feed" : "feeds"} failed`;
        notify(r.new_articles > 0 ? tx.toast.refreshDone(r.new_articles) + (zh ? "，" : "; ") + failed : failed);
      } else notify(tx.toast.refreshDone(r.new_articles));
      await reloadSide();
      reloadList();
    } catch (err) {
      console.error("refresh_all", err);
      notify(currentTexts().toast.refreshFailed);
    }
    refreshingRef.current = false;
    setRefreshing(false);
  }, [notify, reloadSide, reloadList]);

  const refreshFeed = useCallback(
    async (id: number) => {
      try {
        await NativeApi.refreshFeed(id);
      } catch (err) {
        notify(errorText(err));
      }
      await reloadSide();
      reloadList();
    },
    [notify, reloadSide, reloadList],
  );

  const markAllRead = useCallback(async () => {
    if (markingRef.current) return;
    markingRef.current = true;
    setMarkingRead(true);
    let lastErr: unknown = null;
    for (let attempt = 0; attempt < 3; attempt++) {
      try {
        const n = await NativeApi.markScopeRead(scope);
        lastErr = null;
        notify(currentTexts().toast.markedRead(n));
        art.setArticle((a: ArticleView | null) => (a ? { ...a, read: true } : a));
        await reloadSide();
        reloadList();
        break;
      } catch (err) {
        lastErr = err;
        if (!errorText(err).toLowerCase().includes("database is locked") || attempt === 2) break;
        await sleep(attempt === 0 ? 250 : 500);
      }
    }
    if (lastErr) notify(errorText(lastErr));
    markingRef.current = false;
    setMarkingRead(false);
  }, [scope, notify, reloadSide, reloadList, art]);

  const removeFeed = useCallback(
    async (id: number) => {
      const feed = lists.feeds.find((f) => f.id === id);
      try {
        await NativeApi.removeFeed(id);
        if (selection.kind === "feed" && selection.id === id) setSelection(feed?.url.startsWith("ebook://") ? { kind: "books" } : { kind: "all" });
        await reloadSide();
      } catch (err) {
        notify(errorText(err));
      }
    },
    [lists.feeds, selection, notify, reloadSide],
  );

  const folderRefresh = useCallback(
    async (folder: FolderWithUnread) => {
      if (refreshingFolders.has(folder.id)) return;
      const zh = currentLanguage() === "zh";
      const feeds = lists.feeds.filter((f) => f.folder_id === folder.id && !f.url.startsWith("ebook://") && !f.is_system);
      if (!feeds.length) {
        notify(zh ? "此文件夹没有可刷新的阅读源" : "No refreshable feeds in this folder");
        return;
      }
      const seenAccounts = new Set<number>();
      const kept = feeds.filter((f) => {
        if (f.account_id === null) return true;
        if (seenAccounts.has(f.account_id)) return false;
        seenAccounts.add(f.account_id);
        return true;
      });
      setRefreshingFolders((s) => new Set(s).add(folder.id));
      let failed = 0;
      try {
        for (const f of kept) {
          try {
            await NativeApi.refreshFeed(f.id);
          } catch (err) {
            failed++;
            console.error("refresh_feed_cmd", err);
          }
        }
        await reloadSide();
        reloadList();
        const account = kept.some((f) => f.account_id !== null);
        const label = account ? (zh ? "所属账户同步" : "Account sync") : zh ? "文件夹刷新" : "Folder refresh";
        notify(
          zh
            ? `${folder.name}：${label}完成${failed > 0 ? `，${failed} 项失败` : ""}`
            : `${folder.name}: ${label} finished${failed > 0 ? `; ${failed} failed` : ""}`,
        );
      } finally {
        setRefreshingFolders((s) => {
          const n = new Set(s);
          n.delete(folder.id);
          return n;
        });
      }
    },
    [refreshingFolders, lists.feeds, notify, reloadSide, reloadList],
  );

  const openSettings = (p: PageId | null) => {
    setZen(false);
    setInitialPage(p);
    setSettingsOpen((o) => (p ? true : !o));
  };

  // Keyboard shortcuts.
  const keyState = useRef({ shortcuts, settingsOpen, art, layout, zen, refreshAll, openRow, closeReader });
  keyState.current = { shortcuts, settingsOpen, art, layout, zen, refreshAll, openRow, closeReader };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = keyState.current;
      const cmd = keyCommand(s.shortcuts, keyContextOf(e, s.settingsOpen));
      if (!cmd) return;
      const rows = s.art.articles;
      const openRowIn = rows.find((r) => r.id === s.art.selectedId);
      switch (cmd) {
        case "fullscreen":
          e.preventDefault();
          void toggleFullscreen();
          break;
        case "nextArticle":
        case "prevArticle": {
          const i = stepIndex(rows.map((r) => r.id), s.art.selectedId, cmd === "nextArticle" ? 1 : -1);
          if (i === null) return;
          e.preventDefault();
          if (rows[i].id !== s.art.selectedId) s.openRow(rows[i]);
          break;
        }
        case "toggleStar":
          if (openRowIn) s.art.toggleStar(openRowIn);
          break;
        case "toggleRead":
          if (openRowIn) s.art.toggleRead(openRowIn);
          break;
        case "refreshAll":
          void s.refreshAll();
          break;
        case "toggleZen":
          if (s.art.selectedId === null) break;
          if (s.layout === "panes2") s.closeReader();
          else setZen((z) => !z);
          break;
        case "focusSearch":
          e.preventDefault();
          document.getElementById("tdwl-search")?.focus();
          break;
        case "escape":
          // An Escape that closed a dialog, a popover or a floating window is spent.
          if (e.defaultPrevented) break;
          if (s.layout === "panes2" && s.art.selectedId !== null) s.closeReader();
          else if (s.zen) setZen(false);
          break;
      }
    };
    const onMenu = (e: MouseEvent) => {
      const el = e.target instanceof Element ? e.target : null;
      if (el && (el.closest("input, textarea") || (el as HTMLElement).isContentEditable)) return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", onMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", onMenu);
    };
  }, []);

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

  const dragCol = (which: "side" | "list") => ({
    onStart: () => {
      dragStart.current = { side: sideW, list: listW, ratio };
      setDragging(true);
    },
    onMove: (d: number) => {
      const s = dragStart.current;
      if (which === "side") {
        const max = Math.max(SIDEBAR_LIMITS.min, Math.min(SIDEBAR_LIMITS.max, W - s.list - 8 - READER_MIN));
        setSideW(Math.min(max, Math.max(SIDEBAR_LIMITS.min, s.side + d)));
      } else {
        const max = Math.max(LIST_LIMITS.min, Math.min(LIST_LIMITS.max, W - s.side - 8 - READER_MIN));
        setListW(Math.min(max, Math.max(LIST_LIMITS.min, s.list + d)));
      }
    },
    onEnd: () => {
      setDragging(false);
      setSideW((sw) => {
        setListW((lw) => {
          saveColumns(sw, lw);
          return lw;
        });
        return sw;
      });
    },
  });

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
                onStart={() => {
                  dragStart.current = { side: sideW, list: listW, ratio };
                  setDragging(true);
                }}
                onMove={(d) => {
                  moved.current = Math.min(70, Math.max(30, dragStart.current.ratio + (d / Math.max(1, W - 8)) * 100));
                  setRatio(moved.current);
                }}
                onEnd={() => {
                  setDragging(false);
                  // The ratio the last move set: a key press starts, moves and ends in one handler, before a render.
                  if (moved.current !== null) updatePanePrefs({ twoPaneRatio: moved.current });
                  moved.current = null;
                }}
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
            width={layout === "panes3" ? sideW : Math.min(W, 360)}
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
      <span className="sr-only">{t.app.name}</span>
    </div>
  );
}
