/** A proxy address with its password hidden, for showing on screen. */
export function maskProxyUrl(url: string | null | undefined): string {
  if (!url) return "";
  // A bare "host:port" means http, so the scheme may be missing. The user information runs to the last "@"
  // before the host: a password may hold an "@" of its own.
  const m = /^((?:[a-z][a-z0-9+.-]*:\/\/)?)([^/?#]*)/i.exec(url);
  if (!m) return url;
  const at = m[2].lastIndexOf("@");
  if (at < 0) return url;
  const colon = m[2].indexOf(":");
  if (colon < 0 || colon > at) return url;
  return `${m[1]}${m[2].slice(0, colon)}:••••${url.slice(m[1].length + at)}`;
}
