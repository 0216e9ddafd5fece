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

// The answers as they arrive, so that the first render can start with them instead of an empty screen that is
// laid out and painted only to be replaced (and that holds the answers back while it is built).
let answered: { articles?: ArticleListItem[]; feeds?: FeedWithUnread[]; folders?: FolderWithUnread[]; tagCounts?: TagCount[]; books?: BookInfo[] } = {};

function keep<K extends keyof typeof answered>(key: K, p: Promise<NonNullable<(typeof answered)[K]>>) {
  p.then(
    (value) => {
      answered[key] = value;
    },
    () => {},
  );
  return p;
}

function quiet<T>(p: Promise<T>): Promise<T> {
  p.catch(() => {}); // whoever takes it sees the failure; until then it is no unhandled rejection
  return p;
}

/** The start's scope is the whole library with the default filters: `{}`. */
export function startEarlyLoads(): void {
  answered = {};
  lists = {
    feeds: keep("feeds", quiet(NativeApi.listFeeds())),
    folders: keep("folders", quiet(NativeApi.listFolders())),
    tagCounts: keep("tagCounts", quiet(NativeApi.listTagCounts())),
    books: keep("books", quiet(NativeApi.listBooks())),
  };
  articles = { scopeKey: JSON.stringify({}), rows: keep("articles", quiet(NativeApi.listArticles({}, PAGE_SIZE, 0))) };
}

/** Resolves once the start's article page and feeds are answered (or failed). */
export function earlyListsSettled(): Promise<void> {
  if (!lists || !articles) return Promise.resolve();
  return Promise.allSettled([articles.rows, lists.feeds]).then(() => {});
}

/** The side lists already answered early, for a first render's state; the early loads stay to be taken. */
export function answeredLists(): { feeds?: FeedWithUnread[]; folders?: FolderWithUnread[]; tagCounts?: TagCount[]; books?: BookInfo[] } {
  if (!lists) return {};
  const { feeds, folders, tagCounts, books } = answered;
  return { feeds, folders, tagCounts, books };
}

/** The start's first page if it is answered and `scope` is the start's scope; null otherwise. */
export function answeredArticles(scope: ArticleScope): ArticleListItem[] | null {
  if (!articles || !answered.articles || JSON.stringify(scope) !== articles.scopeKey) return null;
  return answered.articles;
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
