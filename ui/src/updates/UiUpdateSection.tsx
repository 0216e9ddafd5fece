import { useEffect, useRef, useState } from "react";
import { Download, Loader2, RefreshCw, RotateCcw, Upload } from "lucide-react";
import { uiUpdateCommands } from "../api/groups";
import type { UiCheckResult, UiUpdateStatus } from "../api/types";
import { useGuard } from "../controls/guard";
import { useLanguage } from "../i18n";
import { SectionHeading } from "../settings/frame";
import { bytesToBase64, formatBuildVersion, PACKAGE_LIMIT, sizeInMiB } from "./updates";
import { errorText } from "../api/bridge";

export const uiUpdateTexts = {
  en: {
    title: "UI updates", version: "Current UI", bundled: "Bundled UI", enabled: "Allow UI updates",
    privacy: "The update service is contacted only when you check or download. Packages are verified and loaded locally; reading data and keys are never sent to the update service.",
    check: "Check UI updates", import: "Import update", download: "Download UI update", rollback: "Restore previous UI",
    restart: "Restart and apply", pending: "Prepared", cancel: "Cancel pending update",
    staged: "Package verified. It will load on the next start.", working: "Working…",
    restartHint: "Changes apply on next start. You can keep reading now.", available: "A UI update is available",
    current: "No newer UI update", unpublished: "No online UI update is published yet. You can import a signed package.",
    disabled: "UI updates are off. The bundled UI will be used.",
  },
  zh: {
    title: "界面小更新", version: "当前界面", bundled: "内置界面", enabled: "允许界面小更新",
    privacy: "仅在你主动检查或下载时连接更新服务。资源包在本地验证并加载，不向更新服务上传阅读数据或密钥。",
    check: "检查小更新", import: "导入更新包", download: "下载小更新", rollback: "恢复上一界面", restart: "重启并应用",
    pending: "已准备", cancel: "取消待更新包", staged: "资源包已验证，下次启动生效。", working: "正在处理…",
    restartHint: "变更将在下次启动生效，当前阅读可继续。", available: "有可下载的小更新", current: "目前没有更新的小更新",
    unpublished: "暂未发布在线小更新，可导入签名更新包试用。", disabled: "小更新已关闭，将使用安装包内置界面。",
  },
};

/** Reads a package file for upload; a file over the limit is refused before any reading. */
export async function packageBase64(file: File): Promise<string> {
  if (file.size > PACKAGE_LIMIT) throw new Error("资源包过大 / Update package is too large");
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}

export function UiUpdateSection() {
  const x = uiUpdateTexts[useLanguage() === "zh" ? "zh" : "en"];
  const [status, setStatus] = useState<UiUpdateStatus | null>(null);
  const [checked, setChecked] = useState<UiCheckResult | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const { busy: working, guard } = useGuard(() => {
    setError(null);
    setNotice(null);
  }, setError);
  const picker = useRef<HTMLInputElement>(null);

  useEffect(() => {
    uiUpdateCommands.status().then(setStatus).catch((err) => setError(errorText(err)));
  }, []);

  const take = (s: UiUpdateStatus, note: string | null = null) => {
    setStatus(s);
    setChecked(null);
    if (note) setNotice(note);
  };

  const btn = "flex h-8 items-center gap-1.5 rounded-lg border border-line px-2.5 text-xs hover:bg-accent-soft disabled:opacity-50";
  const off = !status?.enabled;
  const release = checked?.status === "available" ? checked.release : null;
  return (
    <div className="mt-5 w-full border-t border-line pt-4 text-left text-sm">
      <SectionHeading>
        <span className="inline-flex items-center gap-1.5"><RefreshCw size={12} /> {x.title}</span>
      </SectionHeading>
      {status ? (
        <div className="flex flex-col gap-2">
          <div>
            {x.version} · <span className="font-mono">{formatBuildVersion(status.activeVersion)}</span>{" "}
            <span className="text-xs text-muted">{x.bundled} {formatBuildVersion(status.bundledVersion)}</span>
          </div>
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={status.enabled} disabled={working} onChange={(e) => { const on = e.target.checked; void guard(async () => take(await uiUpdateCommands.enabled(on))); }} />
            {x.enabled}
          </label>
          <p className="text-xs text-muted">{x.privacy}</p>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={btn} disabled={working || off} onClick={() => void guard(async () => { const r = await uiUpdateCommands.check(); setChecked(r); setNotice(x[r.status]); })}>
              <RefreshCw size={13} /> {x.check}
            </button>
            <button type="button" className={btn} disabled={working || off} onClick={() => picker.current?.click()}>
              <Upload size={13} /> {x.import}
            </button>
            <input
              ref={picker}
              type="file"
              hidden
              accept=".qmupdate"
              aria-label={x.import}
              onChange={(e) => {
                const f = e.target.files?.[0];
                e.target.value = "";
                if (f) void guard(async () => take(await uiUpdateCommands.importFile(await packageBase64(f)), x.staged));
              }}
            />
            {status.canRollback ? (
              <button type="button" className={btn} disabled={working} onClick={() => void guard(async () => take(await uiUpdateCommands.rollback()))}>
                <RotateCcw size={13} /> {status.pendingVersion ? x.cancel : x.rollback}
              </button>
            ) : null}
          </div>
          {release ? (
            <div className="rounded-xl border border-line bg-canvas p-3 text-xs">
              <div className="font-medium">{release.version} · {sizeInMiB(release.size)} MB</div>
              {release.notes ? <p className="mt-1 whitespace-pre-line text-muted">{release.notes}</p> : null}
              <button type="button" className={`${btn} mt-2`} disabled={working || !checked?.feed || off} onClick={() => void guard(async () => take(await uiUpdateCommands.download(checked!.feed), x.staged))}>
                <Download size={13} /> {x.download}
              </button>
            </div>
          ) : null}
          {status.pendingVersion ? <div>{x.pending} · <span className="font-mono">{status.pendingVersion}</span></div> : null}
          {status.restartRequired ? (
            <div className="flex flex-wrap items-center gap-2">
              <span className="text-xs text-muted">{x.restartHint}</span>
              <button type="button" className={btn} disabled={working} onClick={() => void guard(() => uiUpdateCommands.restart().then(() => {}))}>
                <RefreshCw size={13} /> {x.restart}
              </button>
            </div>
          ) : null}
          {status.rollbackReason ? <p role="status" className="text-xs text-muted">{status.rollbackReason}</p> : null}
        </div>
      ) : null}
      {working ? <p className="mt-2 flex items-center gap-2 text-muted"><Loader2 size={14} className="animate-spin" /> {x.working}</p> : null}
      <p role="status" className="mt-1 text-xs text-muted">{notice ?? ""}</p>
      <p role="alert" className="text-xs text-accent [overflow-wrap:anywhere]">{error ?? ""}</p>
    </div>
  );
}
