import type { ArticleScope, FeedWithUnread } from "../api/types";

export type SidebarSelection =
  | { kind: "all" }
  | { kind: "unread" }
  | { kind: "unreadToday" }
  | { kind: "starred" }
  | { kind: "recent" }
  | { kind: "books" }
  | { kind: "feed"; id: number }
  | { kind: "folder"; id: number }
  | { kind: "tag"; tag: string };

export type AccountFilter = "all" | "local" | number;

export interface ListFilter {
  days: number | null;
  asc: boolean;
}

export const defaultListFilter = (): ListFilter => ({ days: null, asc: false });

export function sameSelection(a: SidebarSelection, b: SidebarSelection): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "feed" || a.kind === "folder") return a.id === (b as typeof a).id;
  if (a.kind === "tag") return a.tag === (b as typeof a).tag;
  return true;
}

/** The account filter once the account list is known: an account that is no longer listed gives way to "all". */
export function keptAccountFilter(filter: AccountFilter, accounts: readonly { id: number }[]): AccountFilter {
  return typeof filter === "number" && !accounts.some((a) => a.id === filter) ? "all" : filter;
}

/** What the side lists held, as far as the selection cares. */
export interface ListedNames {
  feeds: readonly { id: number; url?: string }[];
  folders: readonly { id: number }[];
  tagCounts?: readonly { tag: string }[];
}

/**
 * The selection once the side lists changed: a feed, folder or tag that was listed and is gone (removed by
 * whatever did it: the feed menu, the batch bar, the bookshelf, an account's removal or unsubscription, a tag's
 * deletion, or the last article that bore the tag going with its feed) gives way to the shelf for a book and to all
 * articles otherwise, so the list never stands on something that no longer exists.
 */
export function keptSelection(selection: SidebarSelection, before: ListedNames, after: ListedNames): SidebarSelection {
  if (selection.kind === "feed") {
    const was = before.feeds.find((f) => f.id === selection.id);
    if (!was || after.feeds.some((f) => f.id === selection.id)) return selection;
    return was.url?.startsWith("ebook://") ? { kind: "books" } : { kind: "all" };
  }
  if (selection.kind === "folder") {
    const was = before.folders.some((f) => f.id === selection.id);
    return was && !after.folders.some((f) => f.id === selection.id) ? { kind: "all" } : selection;
  }
  if (selection.kind === "tag") {
    const listed = (names: ListedNames) => (names.tagCounts ?? []).some((t) => t.tag === selection.tag);
    return listed(before) && !listed(after) ? { kind: "all" } : selection;
  }
  return selection;
}

/** Turns the sidebar selection, list filter and account filter into the wire scope. */
export function buildScope(
  selection: SidebarSelection,
  filter: ListFilter,
  account: AccountFilter,
  feeds: FeedWithUnread[],
  now: number,
): ArticleScope {
  const scope: ArticleScope = {};
  const feed = selection.kind === "feed" ? feeds.find((f) => f.id === selection.id) : undefined;
  const isBook = !!feed && feed.url.startsWith("ebook://");
  switch (selection.kind) {
    case "feed":
      scope.feed_id = selection.id;
      // Chapters run in book order unless the user asks for the reverse.
      if (isBook) scope.sort_asc = !filter.asc;
      else if (filter.asc) scope.sort_asc = true;
      break;
    case "folder":
      scope.folder_id = selection.id;
      break;
    case "tag":
      scope.tag = selection.tag;
      break;
    case "unread":
      scope.unread = true;
      break;
    case "unreadToday":
      scope.unread = true;
      scope.since = now - 86400;
      break;
    case "starred":
      scope.starred = true;
      break;
    case "recent":
      scope.recent = true;
      break;
    default:
      break;
  }
  // Chapters are undated, so a day filter would empty a book.
  if (filter.days !== null && !isBook) scope.since = now - filter.days * 86400;
  if (filter.asc && scope.sort_asc === undefined) scope.sort_asc = true;
  const skipAccount = isBook || (feed?.is_system ?? false) || selection.kind === "books";
  if (!skipAccount) {
    if (typeof account === "number") scope.account_id = account;
    else if (account === "local") scope.local_only = true;
  }
  return scope;
}
