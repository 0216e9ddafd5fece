import { useEffect, useState } from "react";
import { Download, Loader2, RotateCcw, Upload } from "lucide-react";
import { backupCommands } from "../api/groups";
import { ShellCommands } from "../api/native";
import { openDialog, saveDialog } from "../api/shell";
import { shellSupportsRestore } from "../prefs/restore";
import { useGuard } from "../controls/guard";
import { useLanguage } from "../i18n";
import { allKeys, isBackupKey, readKey } from "../prefs/storage";
import { SectionHeading } from "../settings/frame";
import { BACKUP_FILTER, backupFileName, backupPreferences, fileNameOf } from "./backup";
import { errorText } from "../api/bridge";

const TEXTS = {
  en: {
    intro: "Subscriptions, accounts, AI settings, reading history, annotations and appearance are saved in one .qmbackup file, to restore on a new device or after reinstalling.",
    install: "Install 0.2.3 or later first.",
    exportTitle: "Export backup",
    includeEbooks: "Include ebook files",
    exportButton: "Export backup",
    exportNote: "The file holds your account credentials and API keys: keep it private. Without ebook files the text and images of your books are left out.",
    sealedNote: "Credentials travel sealed: they work again after a restore on this desktop, and must be entered again on another one.",
    restoreTitle: "Restore backup",
    pendingLine: "Backup verified. It will replace current settings and reading data at next startup.",
    restartNow: "Restart to restore",
    cancelPending: "Cancel pending restore",
    choose: "Choose backup file",
    warning: "Restoring replaces current settings and reading data. Export a current backup first. The file is validated before replacement; failures preserve existing data.",
    confirm: "Restore and restart",
    cancel: "Cancel",
    busy: "Processing backup…",
    exported: "Backup exported",
  },
  zh: {
    intro: "订阅、账户、AI 设置、阅读记录、批注与外观都保存在一个 .qmbackup 文件中，可在新设备或重装后恢复。",
    install: "请先安装 0.2.3 或更新版本。",
    exportTitle: "导出备份",
    includeEbooks: "包含电子书文件",
    exportButton: "导出备份",
    exportNote: "备份文件包含账户凭据与 API 密钥，请妥善保管。不勾选电子书文件时，书籍的正文与图片不会写入备份。",
    sealedNote: "凭据以加密形式保存：在这台电脑上恢复后可直接使用，换到其他电脑需要重新填写。",
    restoreTitle: "恢复备份",
    pendingLine: "备份已校验，下次启动时覆盖当前配置与阅读数据。",
    restartNow: "立即重启恢复",
    cancelPending: "取消待恢复备份",
    choose: "选择备份文件",
    warning: "恢复将覆盖当前配置与阅读数据，建议先导出当前备份。恢复前会校验文件，失败时保留原有数据。",
    confirm: "确认恢复并重启",
    cancel: "取消",
    busy: "正在处理备份…",
    exported: "备份已导出",
  },
};

export function BackupPage({ notify }: { notify: (t: string) => void }) {
  const lang = useLanguage();
  const x = TEXTS[lang === "zh" ? "zh" : "en"];
  const [supported, setSupported] = useState<boolean | null>(null);
  const [includeEbooks, setIncludeEbooks] = useState(true);
  const [pending, setPending] = useState(false);
  const [chosen, setChosen] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { busy, guard } = useGuard(() => setError(null), setError);

  useEffect(() => {
    let live = true;
    shellSupportsRestore()
      .then(async (ok) => {
        if (!live) return;
        setSupported(ok);
        if (ok) {
          const s = await backupCommands.status();
          if (live) setPending(s.pending);
        }
      })
      .catch((err) => live && setError(errorText(err)));
    return () => {
      live = false;
    };
  }, []);

  const exportBackup = () =>
    guard(async () => {
      const path = await saveDialog({ defaultPath: backupFileName(new Date()), filters: BACKUP_FILTER });
      if (!path) return;
      const prefs = backupPreferences(allKeys().map((k) => [k, readKey(k) ?? ""]), isBackupKey);
      await backupCommands.export(path, includeEbooks, prefs);
      notify(x.exported);
    });
  const choose = () =>
    guard(async () => {
      const path = await openDialog({ multiple: false, directory: false, filters: BACKUP_FILTER });
      if (typeof path === "string") setChosen(path);
    });
  const restore = () =>
    guard(async () => {
      await backupCommands.import(chosen);
      setPending(true);
      setChosen("");
      await ShellCommands.restartApp();
    });

  const btn = "flex h-9 items-center gap-2 rounded-lg border border-line px-3 text-sm hover:bg-accent-soft disabled:opacity-50";
  const primary = "flex h-9 items-center gap-2 rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90 disabled:opacity-50";
  return (
    <div className="flex flex-col gap-2">
      <p className="text-muted">{x.intro}</p>
      {supported === false ? (
        <p className="text-accent">{x.install}</p>
      ) : (
        <>
          <SectionHeading>{x.exportTitle}</SectionHeading>
          <label className="flex items-center gap-2">
            <input type="checkbox" className="accent-[var(--accent)]" checked={includeEbooks} disabled={busy || supported !== true} onChange={(e) => setIncludeEbooks(e.target.checked)} />
            {x.includeEbooks}
          </label>
          <div>
            <button type="button" className={primary} disabled={busy || supported !== true || pending} onClick={() => void exportBackup()}>
              <Download size={15} /> {x.exportButton}
            </button>
          </div>
          <p className="text-xs text-muted">{x.exportNote}</p>
          <p className="text-xs text-muted">{x.sealedNote}</p>
          <SectionHeading>{x.restoreTitle}</SectionHeading>
          {pending ? (
            <>
              <p role="status">{x.pendingLine}</p>
              <div className="flex flex-wrap gap-2">
                <button type="button" className={primary} disabled={busy} onClick={() => void guard(() => ShellCommands.restartApp().then(() => {}))}>
                  <RotateCcw size={15} /> {x.restartNow}
                </button>
                <button type="button" className={btn} disabled={busy} onClick={() => void guard(async () => { await backupCommands.cancel(); setPending(false); })}>
                  {x.cancelPending}
                </button>
              </div>
            </>
          ) : (
            <>
              <div>
                <button type="button" className={btn} disabled={busy || supported !== true} onClick={() => void choose()}>
                  <Upload size={15} /> {x.choose}
                </button>
              </div>
              {chosen ? (
                <div className="flex flex-col gap-2 rounded-xl border border-line bg-canvas p-3">
                  <div className="truncate font-medium" title={chosen}>{fileNameOf(chosen)}</div>
                  <p className="text-xs text-muted">{x.warning}</p>
                  <div className="flex gap-2">
                    <button type="button" className={primary} disabled={busy} onClick={() => void restore()}>{x.confirm}</button>
                    <button type="button" className={btn} disabled={busy} onClick={() => setChosen("")}>{x.cancel}</button>
                  </div>
                </div>
              ) : null}
            </>
          )}
        </>
      )}
      {busy ? (
        <p className="flex items-center gap-2 text-muted"><Loader2 size={14} className="animate-spin" /> {x.busy}</p>
      ) : null}
      <p role="alert" className="text-accent [overflow-wrap:anywhere]">{error ?? ""}</p>
    </div>
  );
}
