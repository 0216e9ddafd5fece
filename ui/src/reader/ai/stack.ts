import { useEffect, useSyncExternalStore } from "react";

// One stacking order for the reader's floating windows. Pinned windows always lie above unpinned ones; within each
// group the window raised last is on top. The z-indices stay in a small band (31 to 38), so the windows never climb
// over the menus and dialogs of the rest of the interface however often they are raised.

const Z_BASE = 31;
const Z_TOP = 38;

export class FloatingWindowStack {
  private order: string[] = [];
  private pinned = new Map<string, boolean>();
  private listeners = new Set<() => void>();
  version = 0;

  private changed() {
    this.version += 1;
    for (const fn of [...this.listeners]) fn();
  }

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };

  register(id: string): void {
    if (this.order.includes(id)) return;
    this.order.push(id);
    this.changed();
  }

  unregister(id: string): void {
    if (!this.order.includes(id) && !this.pinned.has(id)) return;
    this.order = this.order.filter((x) => x !== id);
    this.pinned.delete(id);
    this.changed();
  }

  setPinned(id: string, pinned: boolean): void {
    if ((this.pinned.get(id) ?? false) === pinned) return;
    this.pinned.set(id, pinned);
    this.changed();
  }

  raise(id: string): void {
    if (this.order[this.order.length - 1] === id) return;
    this.order = [...this.order.filter((x) => x !== id), id];
    this.changed();
  }

  zIndex(id: string): number {
    const isPinned = (x: string) => this.pinned.get(x) === true;
    const list = [...this.order.filter((x) => !isPinned(x)), ...this.order.filter(isPinned)];
    return Math.min(Z_TOP, Z_BASE + Math.max(0, list.indexOf(id)));
  }
}

export const floatingWindows = new FloatingWindowStack();

/** Keeps a window in the stack while it is shown and gives its z-index and the action that raises it. */
export function useFloatingWindow(id: string, shown: boolean, pinned: boolean) {
  useSyncExternalStore(floatingWindows.subscribe, () => floatingWindows.version);
  useEffect(() => {
    if (!shown) return;
    floatingWindows.register(id);
    return () => floatingWindows.unregister(id);
  }, [id, shown]);
  useEffect(() => {
    if (shown) floatingWindows.setPinned(id, pinned);
  }, [id, shown, pinned]);
  return { z: floatingWindows.zIndex(id), raise: () => floatingWindows.raise(id) };
}
