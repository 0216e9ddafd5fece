import { useEffect, useState } from "react";
import { currentWindow } from "../api/shell";

let wasMaximized = false;
const subscribers = new Set<(v: boolean) => void>();

function publish(v: boolean) {
  for (const fn of [...subscribers]) fn(v);
}

/** Enters or leaves fullscreen, restoring a maximized window afterwards. */
export async function toggleFullscreen(): Promise<boolean | null> {
  try {
    if (await currentWindow.isFullscreen()) {
      await currentWindow.setFullscreen(false);
      if (wasMaximized) {
        wasMaximized = false;
        await currentWindow.maximize();
      }
      publish(false);
      return false;
    }
    wasMaximized = await currentWindow.isMaximized();
    if (wasMaximized) {
      await currentWindow.unmaximize();
      await new Promise((r) => setTimeout(r, 60));
    }
    await currentWindow.setFullscreen(true);
    publish(true);
    return true;
  } catch {
    return null;
  }
}

export function useFullscreen(): boolean {
  const [full, setFull] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () =>
      currentWindow
        .isFullscreen()
        .then((v) => alive && setFull(!!v))
        .catch(() => {});
    read();
    subscribers.add(setFull);
    let unlisten: (() => void) | null = null;
    currentWindow.onResized(read).then((u) => {
      if (alive) unlisten = u;
      else u();
    });
    return () => {
      alive = false;
      subscribers.delete(setFull);
      unlisten?.();
    };
  }, []);
  return full;
}
