import { useCallback, useEffect, useRef, useState } from "react";
import { NativeApi, ShellCommands } from "../api/native";
import type { Account, BookInfo, FeedWithUnread, FolderWithUnread, TagCount } from "../api/types";
import { answeredLists, takeEarlyLists } from "./earlyLoads";
import { Latest } from "./listState";

export interface SideLists {
  feeds: FeedWithUnread[];
  folders: FolderWithUnread[];
  tagCounts: TagCount[];
  books: BookInfo[];
}

const empty: SideLists = { feeds: [], folders: [], tagCounts: [], books: [] };

/**
 * Feeds, folders, tags and books, reloaded together. Each list stands on its own: one that fails to load keeps
 * its previous rows, so a failing book shelf cannot empty the feed tree.
 */
export function useSideLists() {
  const [lists, setLists] = useState<SideLists>(() => {
    const early = answeredLists();
    return {
      feeds: early.feeds ?? empty.feeds,
      folders: early.folders ?? empty.folders,
      tagCounts: early.tagCounts ?? empty.tagCounts,
      books: early.books ?? empty.books,
    };
  });
  const latest = useRef(new Latest());
  const reload = useCallback(async () => {
    const ticket = latest.current.next();
    const early = takeEarlyLists();
    const [feeds, folders, tagCounts, books] = await Promise.allSettled([
      early?.feeds ?? NativeApi.listFeeds(),
      early?.folders ?? NativeApi.listFolders(),
      early?.tagCounts ?? NativeApi.listTagCounts(),
      early?.books ?? NativeApi.listBooks(),
    ]);
    if (!latest.current.isCurrent(ticket)) return;
    for (const r of [feeds, folders, tagCounts, books]) if (r.status === "rejected") console.error("side lists", r.reason);
    setLists((old) => ({
      feeds: feeds.status === "fulfilled" ? feeds.value : old.feeds,
      folders: folders.status === "fulfilled" ? folders.value : old.folders,
      tagCounts: tagCounts.status === "fulfilled" ? tagCounts.value : old.tagCounts,
      books: books.status === "fulfilled" ? books.value : old.books,
    }));
  }, []);
  return { lists, setLists, reload };
}

export function useAccounts() {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const reload = useCallback(async () => {
    try {
      setAccounts(await ShellCommands.listAccounts());
    } catch (err) {
      console.error("accounts", err);
    }
  }, []);
  return { accounts, reload };
}

/**
 * Runs `fn` at most once per `ms`: a burst of calls (hundreds of feed-done events in a few seconds)
 * becomes one call now and one at the end of the burst.
 */
export function useCoalesced(fn: () => void, ms: number): () => void {
  const fnRef = useRef(fn);
  fnRef.current = fn;
  const state = useRef<{ timer: ReturnType<typeof setTimeout> | null; pending: boolean }>({ timer: null, pending: false });
  useEffect(
    () => () => {
      if (state.current.timer) clearTimeout(state.current.timer);
    },
    [],
  );
  return useCallback(() => {
    const s = state.current;
    if (s.timer) {
      s.pending = true;
      return;
    }
    fnRef.current();
    const tick = () => {
      if (s.pending) {
        s.pending = false;
        fnRef.current();
        s.timer = setTimeout(tick, ms);
      } else s.timer = null;
    };
    s.timer = setTimeout(tick, ms);
  }, [ms]);
}
