import { describe, expect, it } from "vitest";
import type { BookInfo } from "../api/types";
import { bookTitle, coverSources, filterBooks, noteCoverReplaced, revisedCover } from "./shelf";

const book = (id: number, favorite: number, folder_id: number | null, title = `B${id}`) =>
  ({ id, favorite, folder_id, title, url: `ebook://epub/${id}` }) as unknown as BookInfo;

describe("shelf filter", () => {
  const books = [book(3, 1, null), book(1, 0, 7), book(2, 1, 7), book(4, 0, 8)];
  it.each([
    ["all", [3, 1, 2, 4]],
    ["favorites", [3, 2]],
    ["unfiled", [3]],
    [7, [1, 2]],
    [9, []],
  ] as const)("%s keeps %j in list order", (filter, ids) => {
    expect(filterBooks(books, filter).map((b) => b.id)).toEqual(ids);
  });
});

describe("book card", () => {
  it("names an untitled book by its address", () => {
    expect(bookTitle(book(5, 0, null, "  "))).toBe("ebook://epub/5");
  });
  it("tries the cover file, then the icon, then nothing", () => {
    expect(coverSources("c.jpg", "data:x")).toEqual(["c.jpg", "data:x"]);
    expect(coverSources(null, "data:x")).toEqual(["data:x"]);
    expect(coverSources(null, null)).toEqual([]);
  });
});

describe("replaced cover", () => {
  it("gets a new address each time so no cached picture shows", () => {
    expect(revisedCover("c.jpg", 11)).toBe("c.jpg");
    noteCoverReplaced(11);
    const first = revisedCover("c.jpg", 11);
    noteCoverReplaced(11);
    expect(first).not.toBe("c.jpg");
    expect(revisedCover("c.jpg", 11)).not.toBe(first);
    expect(revisedCover(null, 11)).toBeNull();
  });
});
