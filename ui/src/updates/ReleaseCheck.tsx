import { useEffect, useState } from "react";
import { Download, ExternalLink, Loader2, RefreshCw } from "lucide-react";
import { openUrl } from "../api/shell";
import type { UpdateResult } from "../api/types";
import { useLanguage } from "../i18n";
import { downloadSuffix, labelledVersion, linuxDownloads } from "./updates";
import { errorText } from "../api/bridge";

export const releaseCheckTexts = {
  en: {
    check: "Check for updates", checking: "Checking…", current: "You’re up to date", ahead: "Local version is newer",
    available: "New version available", retry: "Retry", notes: "Release notes", download: "Download update",
    failed: "Update check failed", linuxReleases: "Linux preview releases",
    noLinuxPackage: "No Linux package in this manifest. Check the repository releases.",
    unpublished: "No full app update is published for this platform yet.",
  },
  zh: {
    check: "检查更新", checking: "正在检查…", current: "已是最新版本", ahead: "本地版本较新", available: "发现新版本",
    retry: "重试", notes: "发布说明", download: "下载更新", failed: "检查更新失败", linuxReleases: "查看 Linux 预览版",
    noLinuxPackage: "此清单没有 Linux 安装包，请查看仓库发布页", unpublished: "此平台尚未发布整包更新",
  },
};

function useReleaseTexts() {
  return releaseCheckTexts[useLanguage() === "zh" ? "zh" : "en"];
}

export function ReleaseCheckButton({ busy, onCheck }: { busy: boolean; onCheck: () => void }) {
  const x = useReleaseTexts();
  return (
    <button type="button" disabled={busy} onClick={onCheck} className="inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-xs text-accent hover:bg-accent-soft disabled:opacity-60">
      {busy ? <Loader2 size={12} className="animate-spin" /> : <RefreshCw size={12} />}
      {busy ? x.checking : x.check}
    </button>
  );
}

/** `releasesUrl`: the project's release page, where "Linux preview releases" leads; none when the build sets none. */
export function ReleaseCheckResult({ result, error, onRetry, releasesUrl }: { result: UpdateResult | null; error: string | null; onRetry: () => void; releasesUrl: string | null }) {
  const x = useReleaseTexts();
  const [openError, setOpenError] = useState<string | null>(null);
  useEffect(() => setOpenError(null), [result]);
  if (!result && !error) return null;
  const open = (url: string) => openUrl(url).catch((err) => setOpenError(errorText(err)));
  const linux = linuxDownloads(result?.release?.downloads);
  const link = "inline-flex items-center gap-1 text-accent hover:underline";
  let line = "";
  if (result) {
    line = linux.length === 0 && result.status !== "unpublished" ? x.noLinuxPackage : x[result.status];
    if (result.status === "available" && result.release) line += ` · ${labelledVersion(result.release.version)}`;
  }
  return (
    <div className="w-full max-w-sm text-left text-xs">
      <div role="status" aria-live="polite" className="rounded-xl border border-line bg-canvas p-3">
        {error ? (
          <>
            <div className="font-semibold text-accent">{x.failed}</div>
            <div className="mt-1 text-muted [overflow-wrap:anywhere]">{error}</div>
            <button type="button" className={`${link} mt-1`} onClick={onRetry}>{x.retry}</button>
          </>
        ) : result ? (
          <>
            <div className="font-medium">{line}</div>
            {result.status === "available" && linux.length > 0 && result.release ? (
              <div className="mt-2 flex flex-wrap gap-3">
                <button type="button" className={link} onClick={() => void open(result.release!.announcementUrl)}>
                  <ExternalLink size={12} /> {x.notes}
                </button>
                {linux.map((d) => (
                  <button key={d.url} type="button" className={link} title={d.file} onClick={() => void open(d.url)}>
                    <Download size={12} /> {x.download}{downloadSuffix(d.file)}
                  </button>
                ))}
              </div>
            ) : null}
          </>
        ) : null}
        {releasesUrl ? (
          <button type="button" className={`${link} mt-2`} onClick={() => void open(releasesUrl)}>
            <ExternalLink size={12} /> {x.linuxReleases}
          </button>
        ) : null}
      </div>
      {openError ? <p className="mt-1 text-accent [overflow-wrap:anywhere]">{openError}</p> : null}
    </div>
  );
}
