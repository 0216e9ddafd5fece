import { describe, expect, it } from "vitest";
import { availableWidth, currentPage, nearView, pageScale, zoomIn, zoomOut } from "./pdfLayout";

describe("pdf zoom", () => {
  it("stops at its bounds however often it is pressed", () => {
    let z = 1;
    for (let i = 0; i < 30; i++) z = zoomOut(z);
    expect(z).toBe(0.4);
    for (let i = 0; i < 30; i++) z = zoomIn(z);
    expect(z).toBe(4);
  });
});

describe("pdf page scale", () => {
  it.each([
    // client width, base width, zoom, scale
    [648, 600, 1, 1],
    [648, 300, 1.5, 3],
    [200, 560, 1, 0.5], // a narrow viewer still computes for 280 px
    [648, null, 1.2, 1.2], // before the first page is known the zoom stands alone
  ])("width %d, base %s, zoom %d gives %d", (client, base, zoom, scale) => {
    expect(pageScale(availableWidth(client), base, zoom)).toBeCloseTo(scale);
  });
});

describe("current pdf page", () => {
  const bottoms = [816, 1632, 2448];
  it.each([
    [0, 900, 1],
    [600, 900, 2], // line at 900 lies in page 2
    [500, 900, 1], // line at 800 is still above page 1's bottom
    [5000, 900, 3], // past the end stays on the last page
  ])("scrolled %d with %d visible is page %d", (top, h, page) => {
    expect(currentPage(bottoms, top, h)).toBe(page);
  });
});

describe("render window", () => {
  it("takes frames within 600 px of the visible part and no further", () => {
    expect(nearView(1600, 2500, 0, 1000)).toBe(true);
    expect(nearView(1601, 2500, 0, 1000)).toBe(false);
    expect(nearView(-900, -600, 0, 1000)).toBe(true);
    expect(nearView(-900, -601, 0, 1000)).toBe(false);
  });
});
