import { Check, FolderInput, Image, Pin, PinOff, RefreshCw, ScanText, Shield, Trash2, Volume2, VolumeX, Loader2, Pencil } from "lucide-react";
import { NativeApi } from "../api/native";
import type { FeedWithUnread, FolderWithUnread, ImagePreviewMode, ParseMode } from "../api/types";
import type { MenuItem } from "../controls/ContextMenu";
import { SwitchLook } from "../controls/Switch";
import { currentLanguage, currentTexts } from "../i18n";
import { errorText } from "../api/bridge";
import { confirmAction } from "../controls/Confirm";

export interface ActionDeps {
  notify: (t: string) => void;
  onFeedsChanged: () => void;
  onArticlesChanged: () => void;
  onRefreshFeed: (id: number) => Promise<void>;
  onRemoveFeed: (id: number) => void | Promise<void>;
  onRefreshFolder: (folder: FolderWithUnread) => void;
}

const PARSE_MODES: ParseMode[] = ["summary", "fulltext", "web"];
const check = (on: boolean) => (on ? <Check size={14} className="text-accent" /> : undefined);

export function feedMenuItems(
  feed: FeedWithUnread,
  localFolders: FolderWithUnread[],
  deps: ActionDeps,
  refreshFromMenu: (id: number) => void,
): MenuItem[] {
  const t = currentTexts();
  const run = (p: Promise<unknown>, after: () => void) => p.then(after).catch((e) => deps.notify(errorText(e)));
  const items: MenuItem[] = [];
  if (feed.is_system) {
    items.push({ key: "refresh", label: t.sidebar.refreshFeed, icon: <RefreshCw size={14} />, onSelect: () => refreshFromMenu(feed.id) });
    return items;
  }
  items.push({
    key: "pin",
    label: feed.pinned ? t.sidebar.unpinFeed : t.sidebar.pinFeed,
    icon: feed.pinned ? <PinOff size={14} /> : <Pin size={14} />,
    onSelect: () => run(NativeApi.setFeedPinned(feed.id, !feed.pinned), deps.onFeedsChanged),
  });
  items.push({ key: "refresh", label: t.sidebar.refreshFeed, icon: <RefreshCw size={14} />, onSelect: () => refreshFromMenu(feed.id) });
  if (feed.account_id === null) {
    items.push({
      key: "move",
      label: t.sidebar.moveToFolder,
      icon: <FolderInput size={14} />,
      children: [
        { key: "none", label: t.sidebar.noFolder, hint: check(feed.folder_id === null), onSelect: () => run(NativeApi.setFeedFolder(feed.id, null), deps.onFeedsChanged) },
        ...localFolders.map((f) => ({
          key: `f${f.id}`,
          label: f.name,
          hint: check(feed.folder_id === f.id),
          onSelect: () => run(NativeApi.setFeedFolder(feed.id, f.id), deps.onFeedsChanged),
        })),
      ],
    });
  }
  items.push({
    key: "parse-mode",
    label: t.sidebar.parseMode,
    icon: <ScanText size={14} />,
    children: PARSE_MODES.map((m) => ({
      key: m,
      label: t.sidebar.parseModes[m],
      hint: check(feed.parse_mode === m),
      onSelect: () => {
        if (m === feed.parse_mode) return;
        run(NativeApi.setFeedParseMode(feed.id, m), () => {
          deps.onFeedsChanged();
          void deps.onRefreshFeed(feed.id);
        });
      },
    })),
  });
  const previews: (ImagePreviewMode | null)[] = [null, "header", "first"];
  items.push({
    key: "image-preview",
    label: t.sidebar.imagePreview,
    icon: <Image size={14} />,
    children: previews.map((m) => ({
      key: m ?? "follow",
      label: m ? t.sidebar.imagePreviewModes[m] : t.sidebar.imagePreviewFollow,
      hint: check(feed.image_preview === m),
      onSelect: () => {
        if (m === feed.image_preview) return;
        run(NativeApi.setFeedImagePreview(feed.id, m), () => {
          deps.onFeedsChanged();
          deps.onArticlesChanged();
        });
      },
    })),
  });
  items.push({
    key: "media-proxy",
    label: t.sidebar.mediaProxy,
    desc: t.sidebar.mediaProxyHint,
    icon: <Shield size={14} />,
    hint: <SwitchLook on={feed.media_proxy} />,
    onSelect: () =>
      run(NativeApi.setFeedMediaProxy(feed.id, !feed.media_proxy), () => {
        deps.onFeedsChanged();
        deps.onArticlesChanged();
        deps.notify(!feed.media_proxy ? currentTexts().sidebar.mediaProxyOn : currentTexts().sidebar.mediaProxyOff);
      }),
  });
  items.push({
    key: "mute",
    label: feed.muted ? t.sidebar.unmute : t.sidebar.mute,
    icon: feed.muted ? <Volume2 size={14} /> : <VolumeX size={14} />,
    onSelect: () => run(NativeApi.setFeedMuted(feed.id, !feed.muted), deps.onFeedsChanged),
  });
  items.push({
    key: "remove",
    label: t.sidebar.removeFeed,
    icon: <Trash2 size={14} />,
    danger: true,
    onSelect: () => {
      const tx = currentTexts().sidebar;
      void confirmAction(tx.confirmRemove(feed.title.trim() || feed.url), tx.removeFeed).then((yes) => yes && deps.onRemoveFeed(feed.id));
    },
  });
  return items;
}

export function folderMenuItems(
  folder: FolderWithUnread,
  allFeeds: FeedWithUnread[],
  refreshing: boolean,
  applying: number | null,
  deps: ActionDeps & {
    startRename: (f: FolderWithUnread) => void;
    applyParseMode: (f: FolderWithUnread, mode: ParseMode) => void;
  },
): MenuItem[] {
  const t = currentTexts();
  const zh = currentLanguage() === "zh";
  const account = folder.account_id !== null;
  const feeds = allFeeds.filter((f) => f.folder_id === folder.id && !f.url.startsWith("ebook://") && !f.is_system);
  const items: MenuItem[] = [
    {
      key: "refresh",
      label: account ? (zh ? "同步所属账户" : "Sync account") : zh ? "刷新文件夹" : "Refresh folder",
      desc: account ? (zh ? "同步此文件夹所属的整个 RSS 账户" : "Synchronize the entire RSS account for this folder") : undefined,
      icon: <RefreshCw size={14} className={refreshing ? "animate-spin" : ""} />,
      onSelect: () => deps.onRefreshFolder(folder),
    },
    {
      key: "parse-mode",
      label: t.sidebar.folderParseMode,
      desc: t.sidebar.folderParseHint,
      icon: applying === folder.id ? <Loader2 size={14} className="animate-spin" /> : <ScanText size={14} />,
      children: PARSE_MODES.map((m) => ({
        key: m,
        label: t.sidebar.parseModes[m],
        hint: check(feeds.length > 0 && feeds.every((f) => f.parse_mode === m)),
        onSelect: () => deps.applyParseMode(folder, m),
      })),
    },
    {
      key: "pin",
      label: folder.pinned ? t.sidebar.unpinFolder : t.sidebar.pinFolder,
      icon: folder.pinned ? <PinOff size={14} /> : <Pin size={14} />,
      onSelect: () => NativeApi.setFolderPinned(folder.id, !folder.pinned).then(deps.onFeedsChanged).catch((e) => deps.notify(errorText(e))),
    },
  ];
  if (!account) {
    items.push({ key: "rename", label: t.sidebar.renameFolder, icon: <Pencil size={14} />, onSelect: () => deps.startRename(folder) });
    items.push({
      key: "delete",
      label: t.sidebar.deleteFolder,
      icon: <Trash2 size={14} />,
      danger: true,
      onSelect: async () => {
        const tx = currentTexts().sidebar;
        if (!(await confirmAction(tx.confirmDeleteFolder(folder.name), tx.deleteFolder))) return;
        NativeApi.deleteFolder(folder.id)
          // The reload moves a selection that stood on the folder.
          .then(() => deps.onFeedsChanged())
          .catch((e) => deps.notify(errorText(e)));
      },
    });
  }
  return items;
}

/** Sets one parse mode on every feed of a folder, one after another, and reports the outcome. */
export async function applyFolderParseMode(
  folder: FolderWithUnread,
  mode: ParseMode,
  allFeeds: FeedWithUnread[],
  deps: { notify: (t: string) => void; onFeedsChanged: () => void },
): Promise<void> {
  const feeds = allFeeds.filter((f) => f.folder_id === folder.id && !f.url.startsWith("ebook://") && !f.is_system);
  if (feeds.length === 0) {
    deps.notify(currentTexts().sidebar.folderParseEmpty);
    return;
  }
  deps.notify(currentTexts().sidebar.folderParseSaving(folder.name));
  let ok = 0;
  let failed = 0;
  for (const f of feeds) {
    try {
      await NativeApi.setFeedParseMode(f.id, mode);
      ok++;
    } catch {
      failed++;
    }
  }
  deps.onFeedsChanged();
  const t = currentTexts();
  deps.notify(t.sidebar.folderParseDone(folder.name, ok, t.sidebar.parseModes[mode], failed));
}

/** Runs a batch's commands together; the first failure is shown, the others still run. Then `after`. */
export function runTogether(calls: Promise<unknown>[], notify: (t: string) => void, after: () => void): Promise<void> {
  let shown = false;
  return Promise.all(
    calls.map((c) =>
      c.catch((err) => {
        if (shown) return;
        shown = true;
        notify(errorText(err));
      }),
    ),
  ).then(after);
}

/** The batch bar's group changes, each on every ticked feed at once. */
export const batchActions = {
  move(feeds: FeedWithUnread[], folderId: number | null, deps: ActionDeps): Promise<void> {
    // Groups of an account live on its service; the control is disabled for them, and says so if asked anyway.
    if (feeds.some((f) => f.account_id !== null)) {
      deps.notify(currentLanguage() === "zh" ? "账户分组请在阅读服务的网页中管理" : "Manage account groups on your reader service website");
      return Promise.resolve();
    }
    return runTogether(feeds.map((f) => NativeApi.setFeedFolder(f.id, folderId)), deps.notify, deps.onFeedsChanged);
  },
  parseMode(feeds: FeedWithUnread[], mode: ParseMode, deps: ActionDeps): Promise<void> {
    return runTogether(feeds.map((f) => NativeApi.setFeedParseMode(f.id, mode)), deps.notify, () => {
      deps.onFeedsChanged();
      for (const f of feeds) void deps.onRefreshFeed(f.id);
    });
  },
  imagePreview(feeds: FeedWithUnread[], mode: ImagePreviewMode | null, deps: ActionDeps): Promise<void> {
    return runTogether(feeds.map((f) => NativeApi.setFeedImagePreview(f.id, mode)), deps.notify, () => {
      deps.onFeedsChanged();
      deps.onArticlesChanged();
    });
  },
};
