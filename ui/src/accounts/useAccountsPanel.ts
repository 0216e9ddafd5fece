import { useCallback, useEffect, useRef, useState } from "react";
import { accountCommands } from "../api/groups";
import { NativeApi } from "../api/native";
import type { Account, FeedWithUnread } from "../api/types";
import { errorText } from "../api/bridge";
import { Latest } from "../app/listState";

/** The panel's lists and its one-action-at-a-time wrapper. */
export function useAccountsPanel(onAccountsChanged: () => void) {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [feeds, setFeeds] = useState<FeedWithUnread[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);
  const changed = useRef(onAccountsChanged);
  changed.current = onAccountsChanged;

  // Only the latest reload counts: the panel's first lists, answered after an action's reload, would bring back what
  // the action removed.
  const latest = useRef(new Latest());
  const reload = useCallback(async () => {
    const ticket = latest.current.next();
    const [a, f] = await Promise.all([accountCommands.list(), NativeApi.listFeeds()]);
    if (!latest.current.isCurrent(ticket)) return;
    setAccounts(Array.isArray(a) ? a : []);
    setFeeds(Array.isArray(f) ? f : []);
  }, []);

  useEffect(() => {
    reload().catch((err) => setError(errorText(err)));
  }, [reload]);

  /** Runs one native action; whatever happened, the lists are reloaded and the root told. */
  const act = useCallback(
    async (action: () => Promise<void>) => {
      if (running.current) return;
      running.current = true;
      setBusy(true);
      setError("");
      try {
        await action();
        await reload();
      } catch (err) {
        setError(errorText(err));
        await reload().catch(() => {});
      } finally {
        changed.current();
        running.current = false;
        setBusy(false);
      }
    },
    [reload],
  );

  return { accounts, feeds, busy, error, setError, act };
}
