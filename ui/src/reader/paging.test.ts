import { describe, expect, it } from "vitest";
import { countPages, pageCounter, pageGeometry } from "./paging";

describe("paged chapter geometry", () => {
  it("spreads two columns from 960 px and counts columns there", () => {
    const g = pageGeometry(960, 24);
    expect(g.spread).toBe(true);
    expect(g.gap).toBe(48);
    expect(g.column).toBe((912 - 48) / 2);
    const { columns, pages } = countPages(g, 5 * g.columnStride - g.gap);
    expect([columns, pages]).toEqual([5, 3]);
    expect(pageCounter(g, 2, columns, pages)).toBe("5–5 / 5");
    expect(pageCounter(g, 0, columns, pages)).toBe("1–2 / 5");
  });

  it("shows one column per page below 960 px and counts pages", () => {
    const g = pageGeometry(959, 12);
    expect(g.spread).toBe(false);
    expect(g.gap).toBe(24);
    expect(g.pageStride).toBe(959 - 24 + 24);
    const { columns, pages } = countPages(g, 3 * g.columnStride - g.gap);
    expect(pages).toBe(columns);
    expect(pageCounter(g, 1, columns, pages)).toBe("2 / 3");
  });

  it("never counts fewer than one page for an empty chapter", () => {
    expect(countPages(pageGeometry(400, 46), 0).pages).toBe(1);
  });
});
