import { useState } from "react";
import { Bookmark, BookmarkCheck, Loader2, Sparkles, Trash2 } from "lucide-react";
import type { FeedWithUnread } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { ModalFrame } from "../controls/Overlay";
import { StreamText } from "../controls/StreamText";
import { useTexts } from "../i18n";
import { formatRelativeTime } from "../prefs/time";
import { DIGEST_RANGES, monthDay, rangeLabel } from "./digest";
import { useDigests } from "./useDigests";

export function DigestDialog(props: { open: boolean; onClose: () => void; feeds: FeedWithUnread[] }) {
  const t = useTexts();
  const d = t.sidebar.digestDlg;
  const [range, setRange] = useState<number>(24);
  const [feedId, setFeedId] = useState<number | null>(null);
  const dg = useDigests(props.open, range, feedId, props.feeds.find((f) => f.id === feedId) ?? null);
  const chip = (on: boolean) =>
    `h-7 rounded-full border px-2.5 text-xs transition-colors ${on ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line hover:bg-accent-soft"}`;

  let panel: React.ReactNode;
  if (dg.error) panel = <p className="text-accent [overflow-wrap:anywhere]">{dg.error}</p>;
  else if (dg.pieces.length) panel = <div className="whitespace-pre-wrap font-body leading-relaxed"><StreamText pieces={dg.pieces} /></div>;
  else if (dg.shown) panel = <div className="whitespace-pre-wrap font-body leading-relaxed">{dg.shown.content}</div>;
  else if (dg.busy) panel = <p className="flex items-center gap-2 text-muted"><Loader2 size={14} className="animate-spin" /> {t.reader.aiWorking}</p>;
  // With unread articles the count beside the feed says how many; the line is only for a range without any.
  else if (dg.count === 0) panel = <p className="text-muted">{d.empty}</p>;

  return (
    <ModalFrame open={props.open} title={d.title} onClose={props.onClose} closeLabel={d.close} widthClass="max-w-[480px]">
      <div className="flex flex-col gap-3 text-sm">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="mr-1 text-xs text-muted">{d.range}</span>
          {DIGEST_RANGES.map((h) => (
            <button key={h} type="button" aria-pressed={range === h} className={chip(range === h)} onClick={() => setRange(h)}>
              {rangeLabel(h, t)}
            </button>
          ))}
          <span className="flex-1" />
          <button
            type="button"
            disabled={dg.busy || dg.count === 0}
            onClick={() => void dg.generate()}
            className="flex h-8 items-center gap-1.5 rounded-lg bg-accent px-3 font-medium text-white disabled:opacity-50"
          >
            {dg.busy ? <Loader2 size={14} className="animate-spin" /> : <Sparkles size={14} />} {d.start}
          </button>
        </div>
        <div className="flex items-center gap-2">
          <span className="text-xs text-muted">{d.feed}</span>
          <Dropdown
            className="min-w-0 flex-1"
            ariaLabel={d.feed}
            value={feedId === null ? "" : String(feedId)}
            onChange={(v) => setFeedId(v === "" ? null : Number(v))}
            options={[{ value: "", label: d.allFeeds }, ...props.feeds.map((f) => ({ value: String(f.id), label: f.title.trim() || f.url }))]}
          />
          {dg.count !== null ? <span className="shrink-0 text-xs tabular-nums text-muted">{d.unreadCount(dg.count)}</span> : null}
        </div>
        <div
          className="min-h-[150px] overflow-y-auto rounded-xl border border-line bg-canvas p-3"
          style={{ maxHeight: "calc(38vh / var(--uiscale, 1))" }}
        >
          {panel}
        </div>
        <div>
          <h3 className="mb-1.5 text-xs font-semibold text-muted">{d.saved}</h3>
          {dg.saved.length === 0 ? (
            <p className="text-xs text-muted">{d.emptySaved}</p>
          ) : (
            <ul className="flex flex-col gap-1 overflow-y-auto" style={{ maxHeight: "calc(22vh / var(--uiscale, 1))" }}>
              {dg.saved.map((s) => {
                const on = dg.shown?.id === s.id;
                return (
                  <li key={s.id} className={`group flex items-center gap-2 rounded-lg px-2 py-1.5 ${on ? "bg-accent-soft" : "hover:bg-accent-soft/60"}`}>
                    <button type="button" aria-current={on || undefined} className="min-w-0 flex-1 text-left" onClick={() => dg.show(s.id)}>
                      <div className="truncate text-xs font-medium">
                        {(s.feed_id === null || !s.feed_title ? d.allFeeds : s.feed_title) + " · " + rangeLabel(s.range_hours, t)}
                      </div>
                      <div className="text-[11px] text-muted">
                        {formatRelativeTime(s.created_at)}
                        {!s.keep_forever && s.expires_at !== null ? ` · ${d.expiresAt(monthDay(s.expires_at))}` : ""}
                      </div>
                    </button>
                    <button
                      type="button"
                      aria-pressed={s.keep_forever}
                      title={s.keep_forever ? d.unkeep : d.keep}
                      aria-label={s.keep_forever ? d.unkeep : d.keep}
                      className={`rounded p-1 hover:text-accent ${s.keep_forever ? "text-accent" : "text-muted"}`}
                      onClick={() => void dg.keep(s)}
                    >
                      {s.keep_forever ? <BookmarkCheck size={14} /> : <Bookmark size={14} />}
                    </button>
                    <button type="button" title={d.deleteDigest} aria-label={d.deleteDigest} className="rounded p-1 text-muted hover:text-accent" onClick={() => void dg.remove(s)}>
                      <Trash2 size={14} />
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </div>
    </ModalFrame>
  );
}
