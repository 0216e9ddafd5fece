import { invoke } from "./bridge";
import type { FeedWithUnread } from "./types";
import { readKey, writeKey } from "../prefs/storage";

export const LEGACY_INTERVAL_KEY = "quillmoor-sync-interval";
const MIN = 60;
const MAX = 604800;

function validSeconds(n: number): boolean {
  return Number.isInteger(n) && n >= MIN && n <= MAX;
}

export function legacyRefreshInterval(): number | null {
  // Only the decimal text of a whole number counts, as the save writes it: no signs, spaces or fractions.
  const text = readKey(LEGACY_INTERVAL_KEY);
  if (text === null || !/^\d+$/.test(text)) return null;
  const n = Number(text);
  return validSeconds(n) ? n : null;
}

/** Gives every local feed the interval as its own, one call after another. */
export async function applyIntervalToFeeds(feeds: FeedWithUnread[], secs: number): Promise<void> {
  for (const feed of feeds) {
    if (feed.account_id !== null || feed.is_system || feed.url.startsWith("ebook://")) continue;
    if (feed.refresh_interval === secs) continue;
    await invoke("set_feed_interval", { feedId: feed.id, secs });
    feed.refresh_interval = secs;
  }
}

export async function readRefreshInterval(): Promise<{ seconds: number | null; native: boolean }> {
  const legacy = legacyRefreshInterval();
  try {
    const stored = await invoke<string | null>("get_setting", { key: "feed_refresh_interval" });
    if (stored !== null && stored !== undefined && stored !== "") return { seconds: Number(stored), native: true };
    if (legacy !== null) await invoke("set_setting", { key: "feed_refresh_interval", value: String(legacy) });
    return { seconds: legacy, native: true };
  } catch {
    return { seconds: legacy, native: false };
  }
}

export async function saveRefreshInterval(seconds: number, native: boolean): Promise<void> {
  if (!validSeconds(seconds)) throw new Error("1–10080 min");
  const text = String(seconds);
  if (native) {
    await invoke("set_setting", { key: "feed_refresh_interval", value: text });
  } else {
    const feeds = await invoke<FeedWithUnread[]>("list_feeds");
    await applyIntervalToFeeds(feeds, seconds);
  }
  writeKey(LEGACY_INTERVAL_KEY, text);
}
