// Column geometry of the paged chapter view.

export const GUTTERS = [12, 18, 24, 34, 46];

export interface PageGeometry {
  spread: boolean;
  inner: number;
  gap: number;
  column: number;
  columnStride: number;
  pageStride: number;
}

export function pageGeometry(width: number, gutter: number): PageGeometry {
  const spread = width >= 960;
  const inner = Math.max(1, width - 2 * gutter);
  const gap = spread ? Math.max(32, 2 * gutter) : 2 * gutter;
  const column = spread ? (inner - gap) / 2 : inner;
  const columnStride = column + gap;
  return { spread, inner, gap, column, columnStride, pageStride: spread ? 2 * columnStride : columnStride };
}

export function countPages(g: PageGeometry, scrollWidth: number): { columns: number; pages: number } {
  const columns = Math.max(1, Math.round((scrollWidth + g.gap) / g.columnStride));
  return { columns, pages: g.spread ? Math.ceil(columns / 2) : columns };
}

/** The pager's counter: columns shown out of columns in a spread, else page out of pages (page from 0). */
export function pageCounter(g: PageGeometry, page: number, columns: number, pages: number): string {
  if (g.spread) return `${2 * page + 1}–${Math.min(2 * page + 2, columns)} / ${columns}`;
  return `${page + 1} / ${pages}`;
}
