import { Pin, RefreshCw, Trash2, VolumeX } from "lucide-react";
import { NativeApi } from "../api/native";
import type { FeedWithUnread, FolderWithUnread, ImagePreviewMode, ParseMode } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { currentLanguage, currentTexts, useTexts } from "../i18n";
import { batchActions, runTogether, type ActionDeps } from "./actions";
import { confirmAction } from "../controls/Confirm";

export interface BatchBarProps {
  /** The feeds that "select all" ticks: the search hits while searching, else every listed feed. */
  visible: FeedWithUnread[];
  subs: FeedWithUnread[];
  ticked: Set<number>;
  onTicked: (s: Set<number>) => void;
  localFolders: FolderWithUnread[];
  deps: ActionDeps;
  iconBtn: string;
}

/** The bar under the feed list in batch mode: what is ticked, and what can be done to all of it at once. */
export function BatchBar({ visible, subs, ticked, onTicked, localFolders, deps, iconBtn }: BatchBarProps) {
  const t = useTexts();
  const zh = currentLanguage() === "zh";
  const tickedFeeds = subs.filter((f) => ticked.has(f.id));
  const batchRun = (calls: Promise<unknown>[], after: () => void) => void runTogether(calls, deps.notify, after);
  const tickedOfAccount = tickedFeeds.some((f) => f.account_id !== null);
  return (
    <div className="mx-2 mb-2 flex flex-col gap-1.5 rounded-xl border border-line bg-canvas p-2 text-xs">
      <div className="flex items-center gap-2">
        <label className="flex items-center gap-1.5">
          <input
            type="checkbox"
            className="accent-[var(--accent)]"
            checked={visible.length > 0 && visible.every((f) => ticked.has(f.id))}
            onChange={() =>
              onTicked(visible.every((f) => ticked.has(f.id)) ? new Set() : new Set(visible.map((f) => f.id)))
            }
          />
          {t.sidebar.selectAll}
        </label>
        <span className="flex-1 text-right text-muted">{t.sidebar.batchSelected(ticked.size)}</span>
      </div>
      <div className="flex items-center gap-1">
        <button type="button" disabled={!ticked.size} className={iconBtn} aria-label={t.sidebar.pinFeed} title={t.sidebar.pinFeed} onClick={() => {
          const on = tickedFeeds.some((f) => !f.pinned);
          batchRun(tickedFeeds.map((f) => NativeApi.setFeedPinned(f.id, on)), deps.onFeedsChanged);
        }}><Pin size={13} /></button>
        <button type="button" disabled={!ticked.size} className={iconBtn} aria-label={t.sidebar.refreshFeed} title={t.sidebar.refreshFeed} onClick={() => tickedFeeds.forEach((f) => void deps.onRefreshFeed(f.id))}><RefreshCw size={13} /></button>
        <button type="button" disabled={!ticked.size} className={iconBtn} aria-label={t.sidebar.mute} title={t.sidebar.mute} onClick={() => {
          const on = tickedFeeds.some((f) => !f.muted);
          batchRun(tickedFeeds.map((f) => NativeApi.setFeedMuted(f.id, on)), deps.onFeedsChanged);
        }}><VolumeX size={13} /></button>
        <button type="button" disabled={!ticked.size} className={`${iconBtn} hover:text-red-500`} aria-label={t.sidebar.removeFeed} title={t.sidebar.removeFeed} onClick={async () => {
          const tx = currentTexts().sidebar;
          if (!(await confirmAction(tx.confirmRemoveBatch(ticked.size), tx.removeFeed))) return;
          const ids = [...ticked];
          onTicked(new Set());
          for (const id of ids) await Promise.resolve(deps.onRemoveFeed(id));
        }}><Trash2 size={13} /></button>
        <div className="min-w-0 flex-1">
          <Dropdown
            up
            className="w-full text-xs"
            ariaLabel={t.sidebar.moveToFolder}
            placeholder={tickedOfAccount ? (zh ? "在服务器管理分组" : "Manage groups on server") : t.sidebar.moveToFolder}
            disabled={!ticked.size || tickedOfAccount}
            value=""
            onChange={(v) => void batchActions.move(tickedFeeds, v === "none" ? null : Number(v), deps)}
            options={[{ value: "none", label: t.sidebar.noFolder }, ...localFolders.map((f) => ({ value: String(f.id), label: f.name }))]}
          />
        </div>
      </div>
      <div className="flex items-center gap-1">
        <div className="min-w-0 flex-1">
          <Dropdown
            up
            className="w-full text-xs"
            ariaLabel={t.sidebar.parseMode}
            placeholder={t.sidebar.parseMode}
            disabled={!ticked.size}
            value=""
            onChange={(v) => void batchActions.parseMode(tickedFeeds, v as ParseMode, deps)}
            options={(["summary", "fulltext", "web"] as const).map((m) => ({ value: m, label: t.sidebar.parseModes[m] }))}
          />
        </div>
        <div className="min-w-0 flex-1">
          <Dropdown
            up
            className="w-full text-xs"
            ariaLabel={t.sidebar.imagePreview}
            placeholder={t.sidebar.imagePreview}
            disabled={!ticked.size}
            value=""
            onChange={(v) => void batchActions.imagePreview(tickedFeeds, v === "follow" ? null : (v as ImagePreviewMode), deps)}
            options={[
              { value: "follow", label: t.sidebar.imagePreviewFollow },
              { value: "header", label: t.sidebar.imagePreviewModes.header },
              { value: "first", label: t.sidebar.imagePreviewModes.first },
            ]}
          />
        </div>
      </div>
    </div>
  );
}
