import { useEffect, useState } from "react";
import { ShellCommands } from "../api/native";
import { readRefreshInterval, saveRefreshInterval } from "../api/interval";
import { Switch } from "../controls/Switch";
import { currentLanguage, setLanguage, useTexts, type Lang } from "../i18n";
import { Row, SectionHeading } from "./frame";
import { ProxySection } from "./ProxySection";

const msg = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function GeneralPage({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const zh = currentLanguage() === "zh";
  const [lang, setLang] = useState<Lang>(currentLanguage());
  const [minutes, setMinutes] = useState("");
  const [native, setNative] = useState(true);
  const [tray, setTray] = useState(false);
  const [intervalError, setIntervalError] = useState<string | null>(null);

  useEffect(() => {
    readRefreshInterval().then((r) => {
      setNative(r.native);
      if (r.seconds !== null && Number.isFinite(r.seconds)) setMinutes(String(Math.round(r.seconds / 60)));
    });
    ShellCommands.getCloseToTray()
      .then(setTray)
      .catch((err) => console.error(err));
  }, []);

  const seg = (on: boolean) =>
    `h-8 flex-1 rounded-lg border text-sm transition-colors ${on ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line hover:border-accent/50"}`;
  return (
    <div>
      <SectionHeading>{t.settings.language.section}</SectionHeading>
      <div className="flex gap-2">
        {(["zh", "en"] as const).map((l) => (
          <button key={l} type="button" aria-pressed={lang === l} className={seg(lang === l)} onClick={() => { setLanguage(l); setLang(l); }}>
            {l === "zh" ? "中文" : "English"}
          </button>
        ))}
      </div>
      <SectionHeading>{zh ? "定时刷新" : "Scheduled refresh"}</SectionHeading>
      <form
        className="flex items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          setIntervalError(null);
          const secs = Math.round(Number(minutes) * 60);
          saveRefreshInterval(secs, native)
            .then(() => notify(zh ? "刷新间隔已保存" : "Refresh interval saved"))
            .catch((err) => setIntervalError(msg(err)));
        }}
      >
        <span className="flex-1 text-ink">{zh ? "每隔（分钟）" : "Every (minutes)"}</span>
        <input
          type="number"
          min={1}
          max={10080}
          value={minutes}
          onChange={(e) => setMinutes(e.target.value)}
          aria-label={zh ? "刷新间隔（分钟）" : "Refresh interval in minutes"}
          className="h-8 w-24 rounded-lg border border-line bg-canvas px-2 text-right tabular-nums outline-none focus:border-accent"
        />
        <button type="submit" className="h-8 rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90">
          {t.settings.proxy.save}
        </button>
      </form>
      {intervalError ? <p className="mt-1 text-xs text-accent">{intervalError}</p> : null}
      <SectionHeading>{zh ? "系统托盘" : "System tray"}</SectionHeading>
      <Row label={zh ? "关闭窗口时最小化到托盘" : "Close to tray"} hint={zh ? "关闭主窗口时保留在托盘中继续刷新。" : "Closing the window keeps Quillmoor running in the tray."}>
        <Switch
          on={tray}
          label={zh ? "关闭窗口时最小化到托盘" : "Close to tray"}
          onChange={(v) =>
            ShellCommands.setCloseToTray(v)
              .then(() => setTray(v))
              .catch((err) => notify(msg(err)))
          }
        />
      </Row>
      <div className="mt-5 border-t border-line pt-1">
        <ProxySection notify={notify} />
      </div>
      <SectionHeading>{t.settings.privacy.section}</SectionHeading>
      <p className="mb-2 text-ink">{t.settings.privacy.intro}</p>
      <ul className="list-disc space-y-1 pl-5 text-muted">
        {t.settings.privacy.points.map((p) => (
          <li key={p}>{p}</li>
        ))}
      </ul>
    </div>
  );
}
