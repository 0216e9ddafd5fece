import { NativeApi } from "../api/native";
import type { ArticleScope, ArticleListItem, BookInfo, FeedWithUnread, FolderWithUnread, TagCount } from "../api/types";
import { PAGE_SIZE } from "./listState";

// The lists of the first screen are asked for before the interface's first render, so that the native side
// answers while the page builds and lays itself out (a few hundred milliseconds on a large library). The first
// load of each kind takes the early answer if it asks for exactly that, and drops it otherwise, so that no later
// load is ever answered with a stale list.

interface EarlyLists {
  feeds: Promise<FeedWithUnread[]>;
  folders: Promise<FolderWithUnread[]>;
  tagCounts: Promise<TagCount[]>;
  books: Promise<BookInfo[]>;
}

let lists: EarlyLists | null = null;
let articles: { scopeKey: string; rows: Promise<ArticleListItem[]> } | null = null;

function quiet<T>(p: Promise<T>): Promise<T> {
  p.catch(() => {}); // whoever takes it sees the failure; until then it is no unhandled rejection
  return p;
}

/** The start's scope is the whole library with the default filters: `{}`. */
export function startEarlyLoads(): void {
  lists = {
    feeds: quiet(NativeApi.listFeeds()),
    folders: quiet(NativeApi.listFolders()),
    tagCounts: quiet(NativeApi.listTagCounts()),
    books: quiet(NativeApi.listBooks()),
  };
  articles = { scopeKey: JSON.stringify({}), rows: quiet(NativeApi.listArticles({}, PAGE_SIZE, 0)) };
}

export function takeEarlyLists(): EarlyLists | null {
  const taken = lists;
  lists = null;
  return taken;
}

/** The first page of `scope` when it is the one asked for early. */
export function takeEarlyArticles(scope: ArticleScope, limit: number): Promise<ArticleListItem[]> | null {
  const early = articles;
  articles = null;
  if (!early || limit !== PAGE_SIZE || JSON.stringify(scope) !== early.scopeKey) return null;
  return early.rows;
}
