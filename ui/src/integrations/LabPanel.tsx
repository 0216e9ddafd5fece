import { useCallback, useEffect, useState } from "react";
import { Download } from "lucide-react";
import { NativeApi } from "../api/native";
import { openDialog, openUrl } from "../api/shell";
import type { DockerDiskInfo, DockerDiskProgress } from "../api/types";
import { Switch } from "../controls/Switch";
import { currentTexts, useTexts } from "../i18n";
import { Row, SectionHeading } from "../settings/frame";
import { errorText } from "../api/bridge";
import { confirmAction } from "../controls/Confirm";

const DOCKER_GUIDE = "https://docs.docker.com/engine/install/";

export function LabPanel({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const [on, setOn] = useState(false);
  const [docker, setDocker] = useState<boolean | null>(null);
  const [disk, setDisk] = useState<DockerDiskInfo | null>(null);
  const [moving, setMoving] = useState<DockerDiskProgress | null>(null);
  const [diskError, setDiskError] = useState<string | null>(null);

  const detect = useCallback(() => {
    NativeApi.dockerVersion().then((v) => setDocker(!!v)).catch(() => setDocker(false));
  }, []);
  const readDisk = useCallback(() => {
    NativeApi.dockerDiskInfo().then((d) => setDisk(d && typeof d === "object" && "path" in d ? d : null)).catch(() => setDisk(null));
  }, []);
  useEffect(() => {
    NativeApi.getSetting("lab_integrations").then((v) => setOn(v === "1")).catch(() => {});
    detect();
    readDisk();
  }, [detect, readDisk]);

  const toggle = (v: boolean) => {
    setOn(v);
    NativeApi.setSetting("lab_integrations", v ? "1" : "0").catch((err) => notify(errorText(err)));
  };
  const move = async () => {
    if (!disk || moving) return;
    const d = currentTexts().settings.docker;
    const dir = await openDialog({ directory: true, title: d.diskLabel }).catch(() => null);
    if (typeof dir !== "string") return;
    if (!(await confirmAction(d.diskConfirm(dir, (disk.size_bytes / 1073741824).toFixed(1)), d.diskMove))) return;
    setDiskError(null);
    setMoving({ phase: "stop", percent: null });
    try {
      notify(await NativeApi.moveDockerDisk(dir, setMoving));
      readDisk();
      detect();
    } catch (err) {
      setDiskError(errorText(err));
    } finally {
      setMoving(null);
    }
  };

  const phases = t.settings.docker.phases as Record<string, string>;
  return (
    <div>
      <Row label={t.settings.lab.integrations} hint={t.settings.lab.integrationsHint}>
        <Switch on={on} onChange={toggle} label={t.settings.lab.integrations} />
      </Row>
      <SectionHeading>{t.settings.docker.section}</SectionHeading>
      <div className="flex items-center gap-2 py-1">
        <span className={`h-2.5 w-2.5 rounded-full ${docker ? "bg-green-500" : "bg-red-500"}`} />
        <span className="flex-1">{docker === null ? "…" : docker ? t.settings.docker.installed : t.settings.docker.missing}</span>
        <button type="button" className="text-xs text-accent hover:underline" onClick={detect}>{t.settings.docker.detect}</button>
      </div>
      <button type="button" onClick={() => openUrl(DOCKER_GUIDE).catch((err) => notify(errorText(err)))} className="mt-1 flex h-8 items-center gap-1.5 rounded-lg border border-line px-3 text-xs hover:bg-accent-soft">
        <Download size={13} /> {t.settings.docker.downloadLinux}
      </button>
      <p className="mt-2 text-xs text-muted">{t.settings.docker.hintLinux}</p>
      {disk ? (
        <div className="mt-3">
          <div className="flex items-center gap-2">
            <span className="text-xs text-muted">{t.settings.docker.diskLabel}</span>
            <span className="min-w-0 flex-1 truncate font-mono text-xs" title={disk.path}>{disk.path}</span>
            <span className="text-xs tabular-nums text-muted">{(disk.size_bytes / 1073741824).toFixed(1)} GB</span>
            <button type="button" disabled={!!moving} onClick={() => void move()} className="rounded-md border border-line px-2 py-0.5 text-xs hover:bg-accent-soft disabled:opacity-50">{t.settings.docker.diskChange}</button>
          </div>
          {moving ? (
            <p className="mt-1 text-xs text-muted">
              {t.settings.docker.diskMoving}：{phases[moving.phase] ?? moving.phase}
              {moving.percent !== null ? ` ${moving.percent}%` : ""}
            </p>
          ) : null}
          {diskError ? <p className="mt-1 rounded-lg border border-accent/40 p-2 text-xs text-accent">{diskError}</p> : null}
        </div>
      ) : null}
      <p className="mt-6 text-xs text-muted">{t.settings.lab.disclaimer}</p>
    </div>
  );
}
