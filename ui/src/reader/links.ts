/** What a click on a link in an article does. Nothing in an article may navigate the page itself. */
export function linkAction(href: string | null): { kind: "browser"; url: string } | { kind: "none" } {
  if (!href) return { kind: "none" };
  const h = href.trim();
  if (/^https?:\/\//i.test(h) || /^(mailto|tel):/i.test(h)) return { kind: "browser", url: h };
  return { kind: "none" };
}

/**
 * The fragment of a link into the article itself ("#fn1", or the article's own address with a fragment, which is
 * what a footnote becomes once its address is resolved against the article's link), else none.
 */
export function inPageFragment(href: string | null, articleLink: string): string | null {
  if (!href) return null;
  const h = href.trim();
  const hash = h.indexOf("#");
  if (hash < 0 || hash === h.length - 1) return null;
  const fragment = h.slice(hash + 1);
  if (hash > 0) {
    try {
      const target = new URL(h);
      const own = new URL(articleLink);
      target.hash = "";
      own.hash = "";
      if (target.href !== own.href) return null;
    } catch {
      return null;
    }
  }
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}

/** The embedded web form loads only web pages. */
export function frameUrl(link: string | null | undefined): string | null {
  if (!link) return null;
  try {
    const u = new URL(link);
    return u.protocol === "http:" || u.protocol === "https:" ? u.href : null;
  } catch {
    return null;
  }
}
