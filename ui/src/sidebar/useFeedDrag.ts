import { useRef, useState } from "react";
import { NativeApi } from "../api/native";
import { errorText } from "../api/bridge";
import type { FeedWithUnread } from "../api/types";
import { uiScale } from "../prefs/appearance";
import { dragTarget, reorderedIds } from "./feedOrder";

interface FeedDrag {
  feedId: number;
  groupKey: string;
  ids: number[];
  fromIndex: number;
  toIndex: number;
  dy: number;
  pitch: number;
}

export interface FeedDragDeps {
  /** Whether a row may be dragged now: custom order, no batch selection, no search. */
  enabled: boolean;
  /** The feeds of the list in their shown order; a drop stores the order of all of them. */
  subs: FeedWithUnread[];
  descending: boolean;
  onFeedsChanged: () => void;
  notify: (t: string) => void;
}

/** Drag reordering of the feed rows within one group; the custom order only. */
export function useFeedDrag(d: FeedDragDeps) {
  const [drag, setDrag] = useState<FeedDrag | null>(null);
  const swallowClick = useRef(false);
  const startDrag = (e: React.PointerEvent, feed: FeedWithUnread, groupKey: string, ids: number[]) => {
    if (!d.enabled || e.button !== 0) return;
    const index = ids.indexOf(feed.id);
    const pitch = (e.currentTarget as HTMLElement).offsetHeight || 28;
    const s = uiScale();
    const startY = e.clientY;
    let active: FeedDrag | null = null;
    const move = (ev: PointerEvent) => {
      const dy = (ev.clientY - startY) / s;
      if (!active && Math.abs(dy) < 6) return;
      const r = dragTarget(index, ids.length, dy, pitch);
      active = { feedId: feed.id, groupKey, ids, fromIndex: index, toIndex: r.to, dy: r.dy, pitch };
      setDrag(active);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      setDrag(null);
      if (!active) return;
      swallowClick.current = true;
      setTimeout(() => (swallowClick.current = false), 0);
      if (active.toIndex === active.fromIndex) return;
      const order = reorderedIds(d.subs.map((f) => f.id), active.ids, active.fromIndex, active.toIndex, d.descending);
      NativeApi.setFeedOrder(order).then(d.onFeedsChanged).catch((err) => d.notify(errorText(err)));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };
  const dragStyle = (feedId: number, groupKey: string, ids: number[]): React.CSSProperties | undefined => {
    if (!drag || drag.groupKey !== groupKey) return undefined;
    if (drag.feedId === feedId)
      return { transform: `translateY(${drag.dy}px)`, zIndex: 5, position: "relative", background: "var(--panel)", boxShadow: "0 6px 18px #0000002a", borderRadius: 8 };
    const i = ids.indexOf(feedId);
    let shift = 0;
    if (drag.toIndex > drag.fromIndex && i > drag.fromIndex && i <= drag.toIndex) shift = -drag.pitch;
    if (drag.toIndex < drag.fromIndex && i < drag.fromIndex && i >= drag.toIndex) shift = drag.pitch;
    return { transform: `translateY(${shift}px)`, transition: "transform 180ms cubic-bezier(0.2, 0, 0, 1)" };
  };
  /** True just after a drop, so that the click the drop makes does not select the feed. */
  const clickSwallowed = () => swallowClick.current;
  return { startDrag, dragStyle, clickSwallowed };
}
