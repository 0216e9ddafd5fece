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
 * Feeds, folders, tags and books, reloaded together and replaced together: when any of the four fails, the old
 * lists all stay, so the tree never shows feeds of one moment in folders of another.
 */
export function useSideLists() {
  const [lists, setLists] = useState<SideLists>(() => {
    const { feeds, folders, tagCounts, books } = answeredLists();
    return feeds && folders && tagCounts && books ? { feeds, folders, tagCounts, books } : empty;
  });
  const latest = useRef(new Latest());
  const reload = useCallback(async () => {
    const ticket = latest.current.next();
    const early = takeEarlyLists();
    let answered: [FeedWithUnread[], FolderWithUnread[], TagCount[], BookInfo[]];
    try {
      answered = await Promise.all([
        early?.feeds ?? NativeApi.listFeeds(),
        early?.folders ?? NativeApi.listFolders(),
        early?.tagCounts ?? NativeApi.listTagCounts(),
        early?.books ?? NativeApi.listBooks(),
      ]);
    } catch (err) {
      console.error("side lists", err);
      return;
    }
    if (!latest.current.isCurrent(ticket)) return;
    const [feeds, folders, tagCounts, books] = answered;
    setLists({ feeds, folders, tagCounts, books });
  }, []);
  return { lists, setLists, reload };
}

/** The accounts, as the latest reload answered them: an older answer that comes later would bring a removed one back. */
export function useAccounts() {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const latest = useRef(new Latest());
  const reload = useCallback(async () => {
    const ticket = latest.current.next();
    try {
      const answered = await ShellCommands.listAccounts();
      if (latest.current.isCurrent(ticket)) setAccounts(answered);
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
