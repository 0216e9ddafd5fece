/** What a click on a link in an article does. Nothing in an article may navigate the page itself. */
export function linkAction(href: string | null): { kind: "browser"; url: string } | { kind: "none" } {
  if (!href) return { kind: "none" };
  const h = href.trim();
  if (/^https?:\/\//i.test(h) || /^(mailto|tel):/i.test(h)) return { kind: "browser", url: h };
  return { kind: "none" };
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
