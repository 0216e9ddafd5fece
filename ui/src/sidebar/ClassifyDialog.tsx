import { useState } from "react";
import { Loader2, Tags } from "lucide-react";
import { NativeApi } from "../api/native";
import type { FeedWithUnread, FolderWithUnread } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { ModalFrame } from "../controls/Overlay";
import { useTexts } from "../i18n";
import { classifyScope } from "./digest";
import { errorText } from "../api/bridge";

const RANGES = [null, 24, 168, 720] as const;

// The dialog keeps its last choices and its last error while the interface runs.
const memory: { range: number | null; scope: string; error: string } = { range: null, scope: "all", error: "" };

export function ClassifyDialog(props: {
  open: boolean;
  onClose: () => void;
  folders: FolderWithUnread[];
  feeds: FeedWithUnread[];
  /** Called before the start is sent; its answer is handed back to onStarted. */
  beforeStart: () => number;
  onStarted: (ticket: number) => void;
}) {
  const t = useTexts();
  const c = t.sidebar.classifyDlg;
  const [range, setRangeState] = useState(memory.range);
  const [scope, setScopeState] = useState(memory.scope);
  const [error, setErrorState] = useState(memory.error);
  const [busy, setBusy] = useState(false);
  const setRange = (v: number | null) => setRangeState((memory.range = v));
  const setScope = (v: string) => setScopeState((memory.scope = v));
  const setError = (v: string) => setErrorState((memory.error = v));
  const labels: Record<string, string> = { null: c.rangeAll, 24: c.range24h, 168: c.range7d, 720: c.range30d };

  const start = async () => {
    if (busy) return;
    setBusy(true);
    setError("");
    const { feedId, folderId } = classifyScope(scope);
    const ticket = props.beforeStart();
    try {
      await NativeApi.aiClassifyStart(feedId, 200, folderId, range);
      props.onStarted(ticket);
      props.onClose();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const chip = (on: boolean) =>
    `h-7 rounded-full border px-2.5 text-xs transition-colors ${on ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line hover:bg-accent-soft"}`;
  return (
    <ModalFrame open={props.open} title={c.title} icon={<Tags size={16} className="text-accent" />} onClose={props.onClose} closeLabel={t.settings.close}>
      <div className="flex flex-col gap-3 text-sm">
        <div>
          <div className="mb-1.5 text-xs text-muted">{c.range}</div>
          <div className="flex flex-wrap gap-1.5">
            {RANGES.map((r) => (
              <button key={String(r)} type="button" aria-pressed={range === r} className={chip(range === r)} onClick={() => setRange(r)}>
                {labels[String(r)]}
              </button>
            ))}
          </div>
        </div>
        <div>
          <div className="mb-1.5 text-xs text-muted">{c.scope}</div>
          <Dropdown
            className="w-full"
            ariaLabel={c.scope}
            value={scope}
            onChange={setScope}
            options={[
              { value: "all", label: c.scopeAll },
              ...props.folders.map((f) => ({ value: `folder:${f.id}`, label: `📁 ${f.name}` })),
              ...props.feeds.map((f) => ({ value: `feed:${f.id}`, label: f.title.trim() || f.url })),
            ]}
          />
        </div>
        {error ? <p role="alert" className="text-accent [overflow-wrap:anywhere]">{error}</p> : null}
        <div className="flex justify-end">
          <button type="button" disabled={busy} onClick={() => void start()} className="flex h-8 items-center gap-1.5 rounded-lg bg-accent px-4 font-medium text-white disabled:opacity-50">
            {busy ? <Loader2 size={14} className="animate-spin" /> : null} {c.start}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
