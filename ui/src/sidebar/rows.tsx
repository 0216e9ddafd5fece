import { useState } from "react";
import { AlertTriangle, ChevronRight, Folder as FolderIcon, Loader2, Pin } from "lucide-react";
import type { FeedWithUnread, FolderWithUnread } from "../api/types";
import { useTexts } from "../i18n";
import { WechatGlyph, XGlyph } from "../brand/Logo";

const PALETTE = ["#e0520e", "#2f7d6d", "#6b5bd2", "#b4466b", "#3a78c2", "#a36a12", "#4f8a2b"];

export function LetterAvatar({ text, size = 18 }: { text: string; size?: number }) {
  const ch = (text.trim()[0] || "?").toUpperCase();
  let h = 0;
  for (const c of text) h = (h * 31 + c.charCodeAt(0)) >>> 0;
  return (
    <span
      aria-hidden="true"
      className="inline-flex shrink-0 items-center justify-center rounded-md font-semibold text-white"
      style={{ width: size, height: size, fontSize: size * 0.55, background: PALETTE[h % PALETTE.length] }}
    >
      {ch}
    </span>
  );
}

export function FeedIcon({ feed, size = 18 }: { feed: { icon: string | null; title: string; url: string }; size?: number }) {
  const [failed, setFailed] = useState(false);
  const label = feed.title.trim() || feed.url;
  if (feed.icon && !failed)
    return (
      <img
        src={feed.icon}
        alt=""
        referrerPolicy="no-referrer"
        width={size}
        height={size}
        onError={() => setFailed(true)}
        onLoad={(e) => e.currentTarget.naturalWidth === 0 && setFailed(true)}
        className="shrink-0 rounded-md object-cover"
        style={{ width: size, height: size }}
      />
    );
  return <LetterAvatar text={label} size={size} />;
}

export function Badge({ n }: { n: number }) {
  const t = useTexts();
  if (n <= 0) return null;
  return (
    <span className="ml-auto min-w-[20px] shrink-0 rounded-full bg-accent-soft px-1.5 text-center text-[11px] font-semibold leading-5 text-accent">
      {t.sidebar.unreadBadge(n)}
    </span>
  );
}

export function FeedRow(props: {
  feed: FeedWithUnread;
  title?: string;
  selected: boolean;
  batch: boolean;
  ticked: boolean;
  spinning: boolean;
  onClick: () => void;
  onMenu: (p: { x: number; y: number }) => void;
  grab?: boolean;
}) {
  const t = useTexts();
  const f = props.feed;
  const title = props.title ?? (f.title.trim() || f.url);
  const bg = props.batch ? (props.ticked ? "bg-accent-soft" : "") : props.selected ? "bg-accent-soft" : f.pinned ? "feed-pinned" : "";
  return (
    <div
      role="button"
      tabIndex={0}
      aria-current={props.selected || undefined}
      onClick={props.onClick}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          props.onClick();
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu(menuPoint(e));
      }}
      className={`feed-row group flex h-7 items-center gap-2 rounded-lg px-2 text-sm transition-colors hover:bg-accent-soft/70 ${bg} ${f.muted ? "opacity-45" : ""} ${props.grab ? "cursor-grab" : "cursor-pointer"}`}
    >
      {props.batch ? (
        <input type="checkbox" checked={props.ticked} readOnly tabIndex={-1} aria-label={title} className="h-3.5 w-3.5 accent-[var(--accent)]" />
      ) : null}
      {props.spinning ? <Loader2 size={16} className="shrink-0 animate-spin text-muted" /> : <FeedIcon feed={f} size={16} />}
      <span className={`min-w-0 flex-1 truncate ${props.selected ? "font-semibold text-ink" : "text-ink/90"}`}>{title}</span>
      {f.pinned ? <Pin size={11} className="shrink-0 text-muted" aria-label={t.list.pinned} /> : null}
      {f.fail_count >= 3 ? (
        <span title={t.sidebar.feedFailing(f.fail_count)} className="shrink-0 text-amber-500">
          <AlertTriangle size={12} aria-label={t.sidebar.feedFailing(f.fail_count)} />
        </span>
      ) : null}
      <Badge n={f.unread_count} />
      <span className={`shrink-0 text-[10px] tabular-nums text-muted/70 ${f.unread_count > 0 ? "" : "ml-auto"}`}>{f.total_count}</span>
    </div>
  );
}

/** Where a row's menu opens: at the pointer, or under the row when the menu key opened it. */
function menuPoint(e: React.MouseEvent<HTMLElement>): { x: number; y: number } {
  if (e.clientX !== 0 || e.clientY !== 0) return { x: e.clientX, y: e.clientY };
  const r = e.currentTarget.getBoundingClientRect();
  return { x: r.left + 24, y: r.bottom };
}

export function FolderRow(props: {
  folder: FolderWithUnread;
  open: boolean;
  selected: boolean;
  refreshing: boolean;
  renaming: boolean;
  renameValue: string;
  onRenameChange: (v: string) => void;
  onRenameDone: (commit: boolean) => void;
  onToggle: () => void;
  onSelect: () => void;
  onMenu: (p: { x: number; y: number }) => void;
}) {
  const t = useTexts();
  const f = props.folder;
  const icon =
    f.name === t.sidebar.quick.folderX ? <XGlyph size={14} /> : f.name === t.sidebar.quick.folderWechat ? <WechatGlyph size={15} /> : <FolderIcon size={15} />;
  return (
    <div
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu(menuPoint(e));
      }}
      className={`group flex h-7 items-center gap-1 rounded-lg pr-2 text-sm transition-colors hover:bg-accent-soft/70 ${props.selected ? "bg-accent-soft" : f.pinned ? "feed-pinned" : ""}`}
    >
      <button
        type="button"
        aria-expanded={props.open}
        aria-label={f.name}
        onClick={props.onToggle}
        className="flex h-7 w-6 shrink-0 items-center justify-center text-muted hover:text-ink"
      >
        <ChevronRight size={13} className={`transition-transform duration-150 ${props.open ? "rotate-90" : ""}`} />
      </button>
      <span className="shrink-0 text-muted">{icon}</span>
      {props.renaming ? (
        <input
          autoFocus
          aria-label={t.sidebar.renameFolder}
          value={props.renameValue}
          onChange={(e) => props.onRenameChange(e.target.value)}
          onBlur={() => props.onRenameDone(true)}
          onKeyDown={(e) => {
            if (e.key === "Enter") props.onRenameDone(true);
            if (e.key === "Escape") props.onRenameDone(false);
          }}
          className="ml-1 h-6 min-w-0 flex-1 rounded border border-accent bg-panel px-1.5 text-sm outline-none"
        />
      ) : (
        <button type="button" onClick={props.onSelect} className={`ml-1 min-w-0 flex-1 truncate text-left ${props.selected ? "font-semibold" : ""}`}>
          {f.name}
        </button>
      )}
      {props.refreshing ? <Loader2 size={13} className="shrink-0 animate-spin text-muted" /> : null}
      {f.pinned ? <Pin size={11} className="shrink-0 text-muted" /> : null}
      <Badge n={f.unread_count} />
    </div>
  );
}
