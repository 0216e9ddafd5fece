// Geometry of the PDF viewer, kept apart from the rendering library so it can be checked alone.

export const ZOOM_MIN = 0.4;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 1.2;
/** Distance from the visible part within which a page starts rendering. */
export const RENDER_MARGIN = 600;

export function zoomIn(zoom: number): number {
  return Math.min(ZOOM_MAX, zoom * ZOOM_STEP);
}

export function zoomOut(zoom: number): number {
  return Math.max(ZOOM_MIN, zoom / ZOOM_STEP);
}

/** The width pages may take: the area's client width less the side space, never below 280. */
export function availableWidth(clientWidth: number): number {
  return Math.max(280, clientWidth - 48);
}

/** Page scale: fit the base width to the available width, times the zoom; the zoom alone until the base is known. */
export function pageScale(available: number, baseWidth: number | null, zoom: number): number {
  if (!baseWidth || baseWidth <= 0) return zoom;
  return (available / baseWidth) * zoom;
}

/**
 * A page frame's size: the page's size at the page scale, but never wider than the first page's frame (the
 * available width times the zoom), and always in the page's own proportions. At fit-width or below no frame is
 * wider than the room the area has (`room`, which in a very narrow viewer is less than the available width);
 * zoomed in, the frames grow past it and the area scrolls sideways.
 */
export function frameSize(page: { width: number; height: number }, available: number, room: number, zoom: number): { width: number; height: number } {
  const width = Math.min(page.width, available * zoom, zoom <= 1 ? Math.max(1, room) : Infinity);
  return { width, height: page.height * (width / page.width) };
}

/**
 * The current page: the first frame whose bottom edge lies below a line one third of the visible
 * height under the top of the visible part. Bottoms are relative to the scrolled content's top.
 */
export function currentPage(bottoms: number[], scrollTop: number, visibleHeight: number): number {
  const line = scrollTop + visibleHeight / 3;
  for (let i = 0; i < bottoms.length; i++) if (bottoms[i] > line) return i + 1;
  return Math.max(1, bottoms.length);
}

/** Whether a frame spanning [top, bottom] lies within the render margin of the visible part. */
export function nearView(top: number, bottom: number, viewTop: number, viewBottom: number): boolean {
  return bottom >= viewTop - RENDER_MARGIN && top <= viewBottom + RENDER_MARGIN;
}
