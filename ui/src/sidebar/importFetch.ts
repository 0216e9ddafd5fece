import { NativeApi } from "../api/native";
import type { FeedWithUnread } from "../api/types";

// At most this many feeds are fetched at once after an import, as the refresh of everything does.
export const IMPORT_FETCHES = 8;

// The feeds an import subscribed: every local web feed that was not there before it.
export function importedFeeds(before: ReadonlySet<number>, after: readonly FeedWithUnread[]): number[] {
  return after
    .filter((f) => !before.has(f.id) && !f.is_system && f.account_id === null && !f.url.startsWith("ebook://"))
    .map((f) => f.id);
}

// Runs `fetch` for every id, `limit` at a time; a failure is the feed's own and is recorded by the native side.
export async function fetchEach(ids: readonly number[], fetch: (id: number) => Promise<unknown>, limit = IMPORT_FETCHES) {
  let next = 0;
  const worker = async () => {
    while (next < ids.length) {
      const id = ids[next++];
      try {
        await fetch(id);
      } catch (err) {
        console.error("refresh_feed_cmd", err);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, ids.length) }, worker));
}

// New subscriptions are fetched at once, as a feed added by its address is; the lists reload on the events that
// each fetch sends, and once more at the end.
export async function fetchImported(before: ReadonlySet<number>, reload: () => void) {
  const ids = importedFeeds(before, await NativeApi.listFeeds());
  if (!ids.length) return;
  await fetchEach(ids, (id) => NativeApi.refreshFeed(id));
  reload();
}
