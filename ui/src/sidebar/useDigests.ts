import { useCallback, useEffect, useState } from "react";
import { NativeApi } from "../api/native";
import { AiStreams } from "../api/streams";
import type { Digest, Feed } from "../api/types";
import { errorText } from "../api/bridge";
import { useGuard } from "../controls/guard";
import { useStreamBuffer } from "../controls/streamBuffer";

function failure(err: unknown): Error {
  return new Error(`Error: ${errorText(err)}`);
}

/**
 * The digest dialog's state: the unread count, the briefing being streamed and the saved list. `feed` is the row of
 * the chosen feed, when one is chosen and listed.
 */
export function useDigests(open: boolean, range: number, feedId: number | null, feed?: Pick<Feed, "id" | "url" | "created_at"> | null) {
  const [count, setCount] = useState<number | null>(null);
  const { chunks: pieces, buffer } = useStreamBuffer();
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<Digest[]>([]);
  const [shownId, setShownId] = useState<number | null>(null);
  const { busy, guard } = useGuard(() => {
    setError(null);
    buffer.reset();
    setShownId(null);
  }, setError);

  const loadSaved = useCallback(
    () =>
      NativeApi.listDigests()
        .then((list) => Array.isArray(list) && setSaved(list))
        .catch(() => {}),
    [],
  );

  useEffect(() => {
    if (!open) return;
    buffer.reset();
    setError(null);
    setShownId(null);
    void loadSaved();
  }, [open, loadSaved, buffer]);

  useEffect(() => {
    if (!open) return;
    let alive = true;
    setCount(null);
    NativeApi.countUnreadInRange(feedId, range)
      .then((n) => alive && setCount(n))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [open, range, feedId]);

  // A failed stream or save reads as the failure's text form: "Error: " and the message.
  const generate = () =>
    guard(async () => {
      // The feed as it is now: if it is removed while the briefing is written and a new feed takes its id, the
      // briefing is not saved under the new one.
      const about = feedId !== null && feed?.id === feedId ? { url: feed.url, created_at: feed.created_at } : undefined;
      let text: string;
      try {
        text = await AiStreams.unreadDigest(range, feedId, (p) => buffer.push(p));
        buffer.finish();
      } catch (err) {
        buffer.finish();
        throw failure(err);
      }
      if (!text.trim()) return;
      await NativeApi.saveDigest(feedId, range, text, false, about).catch((err) => {
        throw failure(err);
      });
      await loadSaved();
    });

  const show = (id: number) => {
    setShownId(id);
    buffer.reset();
    setError(null);
  };

  const keep = (d: Digest) =>
    NativeApi.setDigestKeep(d.id, !d.keep_forever)
      .then(loadSaved)
      .catch((err) => setError(errorText(err)));

  const remove = (d: Digest) =>
    NativeApi.deleteDigest(d.id)
      .then(() => {
        setShownId((id) => (id === d.id ? null : id));
        return loadSaved();
      })
      .catch((err) => setError(errorText(err)));

  const shown = saved.find((d) => d.id === shownId) ?? null;
  return { count, pieces, error, busy, saved, shown, generate, show, keep, remove };
}
