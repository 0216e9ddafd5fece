// The web view reaches the custom schemes by their own names on the host "localhost". Stored bodies use a
// loop-back form ("http://rssimg.localhost/"), which the native side turns into this one before a body
// reaches the page; both forms are recognised here.
export const RSSIMG_BASE = "rssimg://localhost/";
export const RSSTHUMB_BASE = "rssthumb://localhost/";
export const EBOOK_BASE = "ebook://localhost/";
const RSSIMG_LOOPBACK = "http://rssimg.localhost/";

/** The address as one query component: every reserved character escaped, the five that encodeURIComponent keeps included. */
function queryComponent(url: string): string {
  return encodeURIComponent(url).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

function isProxied(url: string): boolean {
  return url.startsWith(RSSIMG_BASE) || url.startsWith(RSSIMG_LOOPBACK);
}

export function proxiedImageUrl(url: string): string {
  if (!url || url.startsWith("data:") || isProxied(url)) return url;
  return `${RSSIMG_BASE}?u=${queryComponent(url)}`;
}

export function thumbnailUrl(url: string): string {
  if (!url || url.startsWith("data:")) return url;
  return `${RSSTHUMB_BASE}?u=${queryComponent(url)}`;
}

/**
 * The address media must play from: the web view cannot play audio or video through the image
 * scheme, so a proxied address is unwrapped (recursively) to its web address. None for anything else.
 */
export function originalMediaUrl(url: string | null | undefined): string | null {
  let current = url ?? "";
  for (let depth = 0; depth < 8; depth++) {
    let parsed: URL;
    try {
      parsed = new URL(current);
    } catch {
      return null;
    }
    if (isProxied(current)) {
      const inner = parsed.searchParams.get("u");
      if (!inner) return null;
      current = inner;
      continue;
    }
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? current : null;
  }
  return null;
}

export function bookCoverUrl(feedUrl: string): string | null {
  const m = /^ebook:\/\/[a-z0-9]+\/([0-9a-f]+)$/.exec(feedUrl || "");
  return m ? `${EBOOK_BASE}${m[1]}/cover.jpg` : null;
}

export function bookPdfUrl(link: string): string | null {
  // A chapter's link is the book URL followed by "#c" and the chapter number; the hash is the run of lowercase
  // hex digits after the prefix, whatever follows it.
  const m = /^ebook:\/\/pdf\/([0-9a-f]+)/.exec(link || "");
  return m ? `${EBOOK_BASE}${m[1]}/book.pdf` : null;
}

export function isBookUrl(url: string | null | undefined): boolean {
  return !!url && url.startsWith("ebook://");
}
