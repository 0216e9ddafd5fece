/** A proxy address with its password hidden, for showing on screen. */
export function maskProxyUrl(url: string | null | undefined): string {
  if (!url) return "";
  const m = /^([a-z][a-z0-9+.-]*:\/\/)([^@/?#]*)@/i.exec(url);
  if (!m) return url;
  const [user, pass] = m[2].split(":", 2);
  if (pass === undefined) return url;
  return `${m[1]}${user}:••••@${url.slice(m[0].length)}`;
}
