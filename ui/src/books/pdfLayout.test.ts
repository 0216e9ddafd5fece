import { describe, expect, it } from "vitest";
import { availableWidth, currentPage, frameSize, nearView, pageScale, zoomIn, zoomOut } from "./pdfLayout";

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

describe("pdf page frames", () => {
  // An 800 px pane: 752 px available; the first page is 420 × 595 at scale 1.
  const at = (page: [number, number], zoom: number, client = 800) => {
    const available = availableWidth(client);
    const s = pageScale(available, 420, zoom);
    return frameSize({ width: page[0] * s, height: page[1] * s }, available, client - 48, zoom);
  };
  it.each([
    ["the first page fits the width", [420, 595], 1, 800, 752],
    ["zoomed in, it grows past the area", [420, 595], 1.44, 800, 752 * 1.44],
    ["a page twice as wide fits the width too", [840, 595], 1, 800, 752],
    ["zoomed in, the wide page grows with the first", [840, 595], 1.2, 800, 752 * 1.2],
    ["a narrower page keeps its own width", [210, 595], 1, 800, 376],
    ["zoomed out, every page is smaller", [420, 595], 1 / 1.2, 800, 752 / 1.2],
    ["a viewer narrower than 328 px caps the page at its room", [420, 595], 1, 300, 252],
  ] as const)("%s", (_what, page, zoom, client, width) => {
    const f = at([page[0], page[1]], zoom, client);
    expect(f.width).toBeCloseTo(width, 6);
    // Never squeezed: the frame keeps the page's proportions.
    expect(f.height / f.width).toBeCloseTo(page[1] / page[0], 9);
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
