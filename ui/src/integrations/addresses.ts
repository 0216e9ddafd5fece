/** Feed and image addresses of the two local integration services. */

export const WEMP_SERVICE = { name: "we-mp-rss", containerPort: 8001, fallbackPort: 8001, fallback: "http://127.0.0.1:8001" };
export const BRIDGE_SERVICE = { name: "rss-bridge", containerPort: 80, fallbackPort: 3000, fallback: "http://127.0.0.1:3000" };

const bare = (base: string) => base.replace(/\/+$/, "");

export function wempAccountFeed(base: string, mpId: string): string {
  return `${bare(base)}/rss/${mpId}`;
}

export function wempCombinedFeed(base: string): string {
  return `${bare(base)}/rss/all`;
}

/** The handle as people type it: surrounding space and one leading at sign are not part of it. */
export function xUserFeed(base: string, handle: string): string {
  const user = handle.trim().replace(/^@/, "");
  return (
    `${bare(base)}/?action=display&bridge=TwitterBridge&context=By+username&u=${encodeURIComponent(user)}` +
    "&norep=on&noretweet=on&format=Atom"
  );
}

/** The retry count goes into the address so that a failed QR image is fetched again rather than served from cache. */
export function qrImageSrc(url: string, retry: number): string {
  return `${url}${url.includes("?") ? "&" : "?"}r=${retry}`;
}

export const QR_RETRIES = 15;
