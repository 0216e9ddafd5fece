import { type FormEvent, useEffect, useRef, useState } from "react";
import { BookPlus, Loader2, X } from "lucide-react";
import { NativeApi } from "../api/native";
import type { FolderWithUnread, ImportReport, ParseMode } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { useDismissOnOutsidePointer } from "../controls/presence";
import { currentTexts, useTexts } from "../i18n";
import { readFileBase64, readFileText } from "../controls/files";
import { XGlyph, WechatGlyph } from "../brand/Logo";
import { WechatSubscriptionDialog, XSubscriptionDialog } from "../integrations/QuickDialogs";
import { errorText } from "../api/bridge";
import { useMounted } from "../controls/answers";

function PopoverShell(props: { state: "open" | "closed"; title: string; onClose: () => void; closeLabel: string; children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePointer(props.state === "open", ref, props.onClose);
  return (
    <div
      ref={ref}
      data-state={props.state}
      role="dialog"
      aria-label={props.title}
      className="popover origin-bottom absolute inset-x-2 bottom-full z-40 mb-2 max-h-[calc(70vh/var(--uiscale,1))] overflow-y-auto rounded-2xl border border-line bg-panel p-3.5 shadow-2xl"
    >
      <div className="mb-3 flex items-center">
        <h3 className="flex-1 text-sm font-semibold">{props.title}</h3>
        <button type="button" onClick={props.onClose} aria-label={props.closeLabel} title={props.closeLabel} className="rounded-md p-1 text-muted hover:bg-accent-soft hover:text-accent">
          <X size={14} />
        </button>
      </div>
      {props.children}
    </div>
  );
}

export function AddFeedPopover(props: {
  state: "open" | "closed";
  /** The folders to choose from: the local ones that the account filter shows. */
  folders: FolderWithUnread[];
  /** Every local feed folder, whatever the filter shows: a folder of the name an integration files into. */
  everyFolder: FolderWithUnread[];
  notify: (t: string) => void;
  onSubmit: (url: string, folderId: number | null, mode: ParseMode) => Promise<string | null>;
  onFeedsChanged: () => void;
  onClose: () => void;
}) {
  const t = useTexts();
  const [url, setUrl] = useState("");
  const [folder, setFolder] = useState("");
  const [mode, setMode] = useState<ParseMode>("summary");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A popover closed while its subscription was made may have been opened anew: that one stays open.
  const mounted = useMounted();
  const [lab, setLab] = useState(false);
  const [quick, setQuick] = useState<"x" | "wechat" | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const file = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    NativeApi.getSetting("lab_integrations")
      .then((v) => setLab(v === "1"))
      .catch(() => setLab(false));
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const u = url.trim();
    if (!u || busy) return;
    setBusy(true);
    setError(null);
    try {
      const err = await props.onSubmit(u, folder ? Number(folder) : null, mode);
      if (err) setError(err);
      else if (mounted()) props.onClose();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  // The integration dialogs file each subscription into their own folder, made on first use.
  const quickSubscribe = (folderName: () => string) => async (address: string): Promise<string | null> => {
    setBusy(true);
    setError(null);
    try {
      const name = folderName();
      // The filter hides folders, not names: one that exists under another filter is used, not made again.
      const found = props.everyFolder.find((f) => f.name === name);
      const folderId = found ? found.id : (await NativeApi.createFolder(name)).id;
      const err = await props.onSubmit(address, folderId, "summary");
      if (err) {
        setError(err);
        return err;
      }
      if (mounted()) props.onClose();
      return null;
    } catch (err) {
      setError(errorText(err));
      return errorText(err);
    } finally {
      setBusy(false);
    }
  };

  const importBook = async (f: File) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const data = await readFileBase64(f);
      const r = await NativeApi.importEbookBytes(f.name, data, null);
      props.onFeedsChanged();
      const tx = currentTexts();
      props.notify(r.already ? tx.sidebar.ebookAlready(r.title) : tx.sidebar.ebookDone(r.title, r.chapters));
      if (mounted()) props.onClose();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
      if (file.current) file.current.value = "";
    }
  };

  return (
    <PopoverShell state={props.state} title={t.sidebar.addFeedTitle} onClose={props.onClose} closeLabel="Close">
      <form onSubmit={submit} className="flex flex-col gap-2.5">
        <input
          ref={input}
          type="url"
          required
          value={url}
          onChange={(e) => setUrl(e.target.value)}
          onKeyDown={(e) => e.key === "Escape" && props.onClose()}
          placeholder={t.sidebar.addFeedPlaceholder}
          aria-label={t.sidebar.addFeedTitle}
          className="h-9 w-full rounded-lg border border-line bg-canvas px-2.5 text-sm outline-none placeholder:text-xs placeholder:text-muted/70 focus:border-accent"
        />
        {props.folders.length > 0 ? (
          <Dropdown
            up
            ariaLabel={t.sidebar.folder}
            value={folder}
            onChange={setFolder}
            options={[{ value: "", label: t.sidebar.noFolder }, ...props.folders.map((f) => ({ value: String(f.id), label: f.name }))]}
          />
        ) : null}
        <Dropdown
          up
          ariaLabel={t.sidebar.parseMode}
          value={mode}
          onChange={(v) => setMode(v as ParseMode)}
          options={(["summary", "fulltext", "web"] as const).map((m) => ({ value: m, label: t.sidebar.parseModes[m] }))}
        />
        {/* A narrow sidebar leaves the hint too little room beside the button: the button then wraps below it. */}
        <div className="flex flex-wrap items-center gap-2">
          <p className="min-w-[8.5rem] flex-1 text-xs text-muted">{t.sidebar.addFeedHint}</p>
          <button type="submit" disabled={busy} className="ml-auto flex h-8 items-center gap-1.5 rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90 disabled:opacity-60">
            {busy ? <Loader2 size={14} className="animate-spin" /> : null}
            {t.sidebar.addFeedSubmit}
          </button>
        </div>
        {error ? <p className="text-xs text-accent [overflow-wrap:anywhere]">{error}</p> : null}
      </form>
      <div className="mt-3 border-t border-line pt-3">
        <button
          type="button"
          disabled={busy}
          onClick={() => file.current?.click()}
          className="flex w-full items-center gap-2.5 rounded-lg px-2 py-2 text-left text-sm hover:bg-accent-soft disabled:opacity-50"
        >
          <BookPlus size={16} className="text-accent" />
          <span className="flex min-w-0 flex-1 flex-col">
            <span>{t.sidebar.importEbook}</span>
            <span className="text-[11px] text-muted">{t.sidebar.ebookFormats}</span>
          </span>
        </button>
        <input ref={file} type="file" hidden accept={t.sidebar.ebookAccept} onChange={(e) => e.target.files?.[0] && void importBook(e.target.files[0])} />
      </div>
      {lab ? (
        <div className="mt-2 flex flex-col border-t border-line pt-2">
          <button type="button" onClick={() => setQuick("x")} className="flex items-center gap-2.5 rounded-lg px-2 py-2 text-left text-sm hover:bg-accent-soft">
            <XGlyph /> {t.sidebar.quick.xTitle}
          </button>
          <button type="button" onClick={() => setQuick("wechat")} className="flex items-center gap-2.5 rounded-lg px-2 py-2 text-left text-sm hover:bg-accent-soft">
            <WechatGlyph /> {t.sidebar.quick.wechatTitle}
          </button>
          <XSubscriptionDialog
            open={quick === "x"}
            onClose={() => setQuick(null)}
            busy={busy}
            subscribe={quickSubscribe(() => currentTexts().sidebar.quick.folderX)}
          />
          <WechatSubscriptionDialog
            open={quick === "wechat"}
            onClose={() => setQuick(null)}
            busy={busy}
            subscribe={quickSubscribe(() => currentTexts().sidebar.quick.folderWechat)}
          />
        </div>
      ) : null}
    </PopoverShell>
  );
}

export function OpmlImportPopover(props: {
  state: "open" | "closed";
  folders: FolderWithUnread[];
  target: string;
  onTarget: (v: string) => void;
  importing: boolean;
  onImport: (file: File) => void;
  onClose: () => void;
}) {
  const t = useTexts();
  const file = useRef<HTMLInputElement>(null);
  return (
    <PopoverShell state={props.state} title={t.sidebar.importOpml} onClose={props.onClose} closeLabel={t.settings.close}>
      <div className="flex flex-col gap-2.5">
        <label className="text-xs text-muted">{t.sidebar.import.folderLabel}</label>
        <Dropdown
          up
          ariaLabel={t.sidebar.import.folderLabel}
          value={props.target}
          onChange={props.onTarget}
          options={[
            { value: "opml", label: t.sidebar.import.folderOpml },
            { value: "none", label: t.sidebar.import.folderNone },
            ...props.folders.map((f) => ({ value: String(f.id), label: f.name })),
          ]}
        />
        <button
          type="button"
          disabled={props.importing}
          onClick={() => file.current?.click()}
          className="flex h-9 items-center justify-center gap-2 rounded-lg bg-accent text-sm font-medium text-white hover:opacity-90 disabled:opacity-60"
        >
          {props.importing ? <Loader2 size={14} className="animate-spin" /> : null}
          {t.sidebar.import.pickFile}
        </button>
        <input
          ref={file}
          type="file"
          hidden
          accept={t.sidebar.opmlFileAccept}
          onChange={(e) => {
            const f = e.target.files?.[0];
            if (f) props.onImport(f);
            e.target.value = "";
          }}
        />
      </div>
    </PopoverShell>
  );
}

export async function runOpmlImport(file: File, target: string): Promise<{ report: ImportReport; ok: boolean }> {
  try {
    const text = await readFileText(file);
    const report =
      target === "opml"
        ? await NativeApi.importOpml(text, null, true)
        : await NativeApi.importOpml(text, target === "none" ? null : Number(target), false);
    return { report, ok: true };
  } catch (err) {
    return { report: { added: 0, skipped_existing: 0, failed: [[file.name, errorText(err)]] }, ok: false };
  }
}

export function ImportReportCard({ report, onDismiss }: { report: ImportReport; onDismiss: () => void }) {
  const t = useTexts();
  const n = report.failed.length;
  return (
    <div className="mx-2 mb-2 rounded-xl border border-line bg-canvas p-3 text-xs">
      <div className="mb-1 font-semibold text-ink">{t.sidebar.import.title}</div>
      <div className="text-muted">
        {t.sidebar.import.added(report.added)} · {t.sidebar.import.skipped(report.skipped_existing)} ·{" "}
        <span className={n > 0 ? "text-accent" : ""}>{t.sidebar.import.failed(n)}</span>
      </div>
      {n > 0 ? (
        <ul className="mt-1.5 max-h-20 overflow-y-auto text-muted">
          {report.failed.slice(0, 5).map(([entry, err], i) => (
            <li key={i} className="truncate" title={err}>
              {entry}: {err}
            </li>
          ))}
          {n > 5 ? <li>+{n - 5} more</li> : null}
        </ul>
      ) : null}
      <button type="button" onClick={onDismiss} className="mt-2 rounded-md px-2 py-1 font-medium text-accent hover:bg-accent-soft">
        {t.sidebar.import.dismiss}
      </button>
    </div>
  );
}
