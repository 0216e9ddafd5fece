import type { ArticleListItem, ArticleScope, FeedWithUnread, SearchHit } from "../api/types";

export const PAGE_SIZE = 100;

export function hitToRow(hit: SearchHit): ArticleListItem {
  return { ...hit, pinned: false, summary: hit.snippet, snippet: hit.snippet, last_read_at: null };
}

/** Whether a loaded row, as it stands now, still belongs to the scope it was loaded for. */
function stillInScope(row: ArticleListItem, scope: ArticleScope): boolean {
  if (scope.unread && row.read) return false;
  if (scope.starred && !row.starred) return false;
  return true;
}

/**
 * The offset of the next page. Rows read or unstarred since they were loaded have left an unread
 * or starred scope on the native side, so counting them would skip as many articles.
 */
export function nextOffset(rows: ArticleListItem[], scope: ArticleScope): number {
  let n = 0;
  for (const row of rows) if (stillInScope(row, scope)) n++;
  return n;
}

/** Appends a page, leaving out rows that are already shown. */
export function appendPage(rows: ArticleListItem[], page: ArticleListItem[]): ArticleListItem[] {
  const seen = new Set(rows.map((r) => r.id));
  const fresh = page.filter((r) => !seen.has(r.id));
  return fresh.length ? rows.concat(fresh) : rows;
}

/**
 * Hands out tickets for overlapping requests of one kind; only the newest ticket's reply counts, so a
 * slower, older reply never overwrites a newer one.
 */
export class Latest {
  private seq = 0;
  next(): number {
    return ++this.seq;
  }
  current(): number {
    return this.seq;
  }
  isCurrent(ticket: number): boolean {
    return ticket === this.seq;
  }
}

/**
 * What became of the feeds between two loads of the side lists: `gone` are the feeds no longer there (removed with
 * their articles, by whatever did it: the feed menu, the batch bar, the bookshelf, an account's removal), `moved`
 * whether any feed that is still there changed its folder or account. Either takes listed rows out of their scope.
 */
export function feedChanges(before: FeedWithUnread[], after: FeedWithUnread[]): { gone: Set<number>; moved: boolean } {
  const now = new Map(after.map((f) => [f.id, f]));
  const gone = new Set<number>();
  let moved = false;
  for (const f of before) {
    const still = now.get(f.id);
    if (!still) gone.add(f.id);
    else if (still.folder_id !== f.folder_id || still.account_id !== f.account_id) moved = true;
  }
  return { gone, moved };
}
