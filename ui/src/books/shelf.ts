import type { BookInfo } from "../api/types";

export type ShelfFilter = "all" | "favorites" | "unfiled" | number;

/** The books a filter shows, in the order the native side listed them. */
export function filterBooks(books: BookInfo[], filter: ShelfFilter): BookInfo[] {
  if (filter === "all") return books;
  if (filter === "favorites") return books.filter((b) => !!b.favorite);
  if (filter === "unfiled") return books.filter((b) => b.folder_id === null);
  return books.filter((b) => b.folder_id === filter);
}

export function bookTitle(book: Pick<BookInfo, "title" | "url">): string {
  return book.title.trim() || book.url;
}

/** Cover sources in the order they are tried; a card falls to the next on a load error, then to a placeholder. */
export function coverSources(cover: string | null, icon: string | null): string[] {
  return [cover, icon].filter((x): x is string => !!x);
}

// A replaced cover keeps its address, so the web view would go on showing the cached picture.
// Each replacement in this session gives the address a new query, which the book scheme ignores.
const coverRevisions = new Map<number, number>();

export function noteCoverReplaced(feedId: number): void {
  coverRevisions.set(feedId, (coverRevisions.get(feedId) ?? 0) + 1);
}

export function revisedCover(url: string | null, feedId: number): string | null {
  const rev = coverRevisions.get(feedId);
  return url && rev ? `${url}?v=${rev}` : url;
}
