import { useCallback, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { NativeApi } from "../api/native";
import type { ArticleScope, ArticleView, FeedWithUnread, FolderWithUnread } from "../api/types";
import { currentLanguage, currentTexts } from "../i18n";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface FeedActionDeps {
  scope: ArticleScope;
  feeds: FeedWithUnread[];
  setArticle: (f: (a: ArticleView | null) => ArticleView | null) => void;
  notify: (t: string) => void;
  reloadSide: () => Promise<unknown>;
  reloadList: () => void;
}

/** Refreshing feeds and folders, marking the listed scope read and removing a feed, each with what it tells the user. */
export function useFeedActions({ scope, feeds, setArticle, notify, reloadSide, reloadList }: FeedActionDeps) {
  const [refreshing, setRefreshing] = useState(false);
  const [refreshDone, setRefreshDone] = useState(0);
  const [markingRead, setMarkingRead] = useState(false);
  const [refreshingFolders, setRefreshingFolders] = useState<Set<number>>(new Set());
  const refreshingRef = useRef(false);
  const markingRef = useRef(false);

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
        setArticle((a: ArticleView | null) => (a ? { ...a, read: true } : a));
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
  }, [scope, notify, reloadSide, reloadList, setArticle]);

  const removeFeed = useCallback(
    async (id: number) => {
      try {
        await NativeApi.removeFeed(id);
        // The reload moves a selection that stood on the feed: the root does that for every removal.
        await reloadSide();
      } catch (err) {
        notify(errorText(err));
      }
    },
    [notify, reloadSide],
  );

  const folderRefresh = useCallback(
    async (folder: FolderWithUnread) => {
      if (refreshingFolders.has(folder.id)) return;
      const zh = currentLanguage() === "zh";
      const inFolder = feeds.filter((f) => f.folder_id === folder.id && !f.url.startsWith("ebook://") && !f.is_system);
      if (!inFolder.length) {
        notify(zh ? "此文件夹没有可刷新的阅读源" : "No refreshable feeds in this folder");
        return;
      }
      const seenAccounts = new Set<number>();
      const kept = inFolder.filter((f) => {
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
    [refreshingFolders, feeds, notify, reloadSide, reloadList],
  );

  return { refreshing, refreshDone, setRefreshDone, refreshAll, refreshFeed, markingRead, markAllRead, removeFeed, refreshingFolders, folderRefresh };
}
