// The web view reaches the custom schemes through their loop-back form, the same one the native
// side writes into article bodies.
export const RSSIMG_BASE = "http://rssimg.localhost/";
export const RSSTHUMB_BASE = "http://rssthumb.localhost/";
export const EBOOK_BASE = "http://ebook.localhost/";

export function proxiedImageUrl(url: string): string {
  if (!url || url.startsWith("data:") || url.startsWith(RSSIMG_BASE)) return url;
  return `${RSSIMG_BASE}?u=${encodeURIComponent(url)}`;
}

export function thumbnailUrl(url: string): string {
  if (!url || url.startsWith("data:")) return url;
  return `${RSSTHUMB_BASE}?u=${encodeURIComponent(url)}`;
}

/** The original address of a proxied media URL, or the URL itself. */
export function originalMediaUrl(url: string): string {
  if (!url || !url.startsWith(RSSIMG_BASE)) return url;
  try {
    return new URL(url).searchParams.get("u") || url;
  } catch {
    return url;
  }
}

export function bookCoverUrl(feedUrl: string): string | null {
  const m = /^ebook:\/\/[a-z0-9]+\/([0-9a-f]+)$/.exec(feedUrl || "");
  return m ? `${EBOOK_BASE}${m[1]}/cover.jpg` : null;
}

export function bookPdfUrl(link: string): string | null {
  const m = /^ebook:\/\/pdf\/([0-9a-f]+)$/.exec(link || "");
  return m ? `${EBOOK_BASE}${m[1]}/book.pdf` : null;
}

export function isBookUrl(url: string | null | undefined): boolean {
  return !!url && url.startsWith("ebook://");
}
