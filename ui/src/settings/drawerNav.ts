import { useEffect, useMemo, useRef, useState } from "react";

/** How long a preview stays retracted before the next entry's preview slides out. */
export const PREVIEW_SWAP_MS = 200;

export interface DrawerNav<T extends string> {
  /** The page the user clicked open, if any. */
  opened: T | null;
  /** The page that hovering an entry previews, if any. */
  preview: T | null;
  /** The page whose content the side panel holds: it keeps the last one while the panel slides away. */
  shown: T;
  /** Counts the times a page came into view; a page shown again is a new showing, and asks for its data again. */
  showing: number;
  hover(id: T): void;
  leave(): void;
  click(id: T): void;
  closePage(): void;
  openWith(id: T | null): void;
  reset(): void;
}

/**
 * The settings drawer's navigation: pages opened by a click, and, where `previews` is on, pages that peek out while
 * their entry is hovered. A preview retracts before the next one comes out, so two never swap in place.
 */
export function useDrawerNav<T extends string>(initial: T, previews: boolean): DrawerNav<T> {
  const [opened, setOpened] = useState<T | null>(null);
  const [preview, setPreview] = useState<T | null>(null);
  const [shown, setShown] = useState<T>(initial);
  // The handlers run between renders (a leave and an enter in one pointer move), so they read these.
  const now = useRef({ opened, preview, previews });
  now.current.previews = previews;
  const timer = useRef<ReturnType<typeof setTimeout>>();

  const actions = useMemo(() => {
    const setO = (v: T | null) => {
      now.current.opened = v;
      setOpened(v);
    };
    const setP = (v: T | null) => {
      now.current.preview = v;
      setPreview(v);
    };
    const cancel = () => {
      clearTimeout(timer.current);
      timer.current = undefined;
    };
    return {
      hover(id: T) {
        const s = now.current;
        if (!s.previews || s.opened || s.preview === id) return;
        cancel();
        if (!s.preview) return setP(id);
        setP(null);
        timer.current = setTimeout(() => {
          timer.current = undefined;
          setP(id);
        }, PREVIEW_SWAP_MS);
      },
      leave() {
        if (!now.current.previews) return;
        cancel();
        setP(null);
      },
      click(id: T) {
        cancel();
        setP(null);
        setO(now.current.opened === id ? null : id);
      },
      closePage() {
        setO(null);
      },
      openWith(id: T | null) {
        setO(id);
      },
      reset() {
        cancel();
        setO(null);
        setP(null);
      },
    };
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  const target = opened ?? preview;
  if (target && target !== shown) setShown(target);
  // A preview that turns into the opened page stays the same showing; a page that comes back after the panel slid
  // away, or that replaces another, is a new one.
  const [last, setLast] = useState<{ target: T | null; showing: number }>({ target: null, showing: 0 });
  if (target !== last.target) setLast({ target, showing: target ? last.showing + 1 : last.showing });
  const showing = target !== last.target && target ? last.showing + 1 : last.showing;
  return { opened, preview, shown: target ?? shown, showing, ...actions };
}
