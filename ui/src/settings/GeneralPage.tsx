import { useEffect, useState, type ReactNode } from "react";
import { AlertTriangle, ChevronDown, Clock, Download, Languages, PanelTop, ShieldCheck } from "lucide-react";
import { NativeApi, ShellCommands } from "../api/native";
import { readRefreshInterval, saveRefreshInterval } from "../api/interval";
import { shellSupportsRestore } from "../prefs/restore";
import { Dropdown } from "../controls/Dropdown";
import { currentLanguage, setLanguage, useTexts, type Lang } from "../i18n";
import { IconHeading } from "./frame";
import { ProxySection } from "./ProxySection";
import { errorText } from "../api/bridge";

const wholeIn = (text: string, lo: number, hi: number): number | null => {
  const n = Number(text.trim());
  return text.trim() !== "" && Number.isInteger(n) && n >= lo && n <= hi ? n : null;
};

function Section({ children }: { children: ReactNode }) {
  return <section className="mt-5 border-t border-line pt-4">{children}</section>;
}

const inputCls =
  "h-8 w-24 rounded-lg border border-line bg-canvas px-2 text-right tabular-nums outline-none focus:border-accent disabled:opacity-50";
const applyCls = "h-8 rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90 disabled:opacity-50";

function ApplyButton({ working, disabled, onClick }: { working: boolean; disabled: boolean; onClick: () => void }) {
  const zh = currentLanguage() === "zh";
  return (
    <button type="button" className={applyCls} disabled={disabled || working} onClick={onClick}>
      {working ? (zh ? "处理中…" : "Working…") : zh ? "应用" : "Apply"}
    </button>
  );
}

type Choice = { value: string; label: string };

/** A preset dropdown with a custom whole-number field, its unit, an Apply button and the last error. */
function NumberChoice(props: {
  label: string;
  customLabel: string;
  unit: string;
  placeholder?: string;
  options: Choice[];
  max: number;
  choice: string;
  custom: string;
  onChoice: (v: string) => void;
  onCustom: (v: string) => void;
  disabled: boolean;
  applyDisabled: boolean;
  working: boolean;
  onApply: () => void;
  error: string | null;
}) {
  return (
    <>
      <div className="mt-1 flex flex-wrap items-center gap-2">
        <Dropdown
          className="min-w-[11rem]"
          value={props.choice}
          ariaLabel={props.label}
          placeholder={props.placeholder}
          disabled={props.disabled}
          onChange={props.onChoice}
          options={props.options}
        />
        {props.choice === "custom" ? (
          <>
            <input
              type="number"
              min={1}
              max={props.max}
              step={1}
              value={props.custom}
              disabled={props.disabled}
              onChange={(e) => props.onCustom(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !props.working && !props.applyDisabled) props.onApply();
              }}
              aria-label={props.customLabel}
              className={inputCls}
            />
            <span className="text-muted">{props.unit}</span>
          </>
        ) : null}
        <ApplyButton working={props.working} disabled={props.applyDisabled} onClick={props.onApply} />
      </div>
      {props.error ? (
        <p role="alert" className="mt-1 text-xs text-accent">
          {props.error}
        </p>
      ) : null}
    </>
  );
}

function RefreshIntervalSection({ notify }: { notify: (t: string) => void }) {
  useTexts();
  const zh = currentLanguage() === "zh";
  const [loading, setLoading] = useState(true);
  const [native, setNative] = useState(true);
  const [choice, setChoice] = useState("");
  const [custom, setCustom] = useState("60");
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    readRefreshInterval()
      .then((r) => {
        if (!live) return;
        setNative(r.native);
        if (r.seconds !== null && Number.isFinite(r.seconds)) {
          const minutes = r.seconds / 60;
          setCustom(String(minutes));
          setChoice([15, 30, 60].includes(minutes) ? String(minutes) : "custom");
        }
      })
      .catch((err) => live && setError(errorText(err)))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  const apply = () => {
    if (working || !choice) return;
    const minutes = wholeIn(choice === "custom" ? custom : choice, 1, 10080);
    if (minutes === null) {
      setError(zh ? "请输入 1–10080 之间的整数分钟。" : "Enter a whole number from 1 to 10080 minutes.");
      return;
    }
    setError(null);
    setWorking(true);
    saveRefreshInterval(minutes * 60, native)
      .then(() => notify(currentLanguage() === "zh" ? `定时同步已设为每 ${minutes} 分钟` : `Sync scheduled every ${minutes} minutes`))
      .catch((err) => setError(errorText(err)))
      .finally(() => setWorking(false));
  };

  return (
    <Section>
      <IconHeading icon={<Clock size={15} />}>{zh ? "定时同步" : "Scheduled sync"}</IconHeading>
      <NumberChoice
        label={zh ? "同步间隔" : "Sync interval"}
        customLabel={zh ? "自定义同步分钟数" : "Custom sync minutes"}
        unit={zh ? "分钟" : "minutes"}
        placeholder={zh ? "按原有设置" : "Existing intervals"}
        options={[
          { value: "15", label: zh ? "每 15 分钟" : "Every 15 minutes" },
          { value: "30", label: zh ? "每 30 分钟" : "Every 30 minutes" },
          { value: "60", label: zh ? "每 1 小时" : "Every hour" },
          { value: "custom", label: zh ? "自定义时间" : "Custom interval" },
        ]}
        max={10080}
        choice={choice}
        custom={custom}
        onChoice={setChoice}
        onCustom={setCustom}
        disabled={loading}
        applyDisabled={loading || !choice}
        working={working}
        onApply={apply}
        error={error}
      />
      <p className="mt-2 text-xs text-muted">
        {zh
          ? "应用运行时自动同步，新增订阅源也沿用此间隔。手动刷新随时可用；系统休眠或离线时可能延后。"
          : "Syncs while the app is running. New feeds inherit this interval. Manual refresh stays available; sleep or offline mode may delay sync."}
      </p>
      {!native ? (
        <p className="mt-1 text-xs text-muted">
          {zh
            ? "当前安装版本仅调整本地 RSS；远程账户沿用原间隔，升级新版后统一生效。"
            : "This installed version applies the interval to local RSS. Remote accounts keep their existing schedule until you upgrade."}
        </p>
      ) : null}
    </Section>
  );
}

function StartupPreloadSection({ notify }: { notify: (t: string) => void }) {
  useTexts();
  const zh = currentLanguage() === "zh";
  const [supported, setSupported] = useState<boolean | null>(null);
  const [enabled, setEnabled] = useState(false);
  // What the native side holds: with the box off and preload already off there is nothing to apply.
  const [storedOn, setStoredOn] = useState(false);
  const [choice, setChoice] = useState("20");
  const [custom, setCustom] = useState("20");
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    Promise.all([NativeApi.getSetting("startup_preload_enabled"), NativeApi.getSetting("startup_preload_count")])
      .then(([on, count]) => {
        if (!live) return;
        const text = count ?? "20";
        setEnabled(on === "1");
        setStoredOn(on === "1");
        setCustom(text);
        setChoice(text === "20" || text === "30" ? text : "custom");
        setSupported(true);
      })
      .catch(() => live && setSupported(false));
    return () => {
      live = false;
    };
  }, []);

  const apply = async () => {
    if (working) return;
    setError(null);
    let count: number | null = null;
    if (enabled) {
      count = wholeIn(choice === "custom" ? custom : choice, 1, 1000);
      if (count === null) {
        setError(zh ? "请输入 1–1000 之间的整数篇数。" : "Enter a whole number from 1 to 1000 articles.");
        return;
      }
    }
    setWorking(true);
    try {
      if (count !== null) {
        await NativeApi.setSetting("startup_preload_count", String(count));
        await NativeApi.setSetting("startup_preload_enabled", "1");
      } else {
        await NativeApi.setSetting("startup_preload_enabled", "0");
      }
      setStoredOn(count !== null);
      const nowZh = currentLanguage() === "zh";
      notify(
        count !== null
          ? nowZh
            ? `下次启动将预加载最近 ${count} 篇未读文章`
            : `Preload up to ${count} recent unread articles at next startup`
          : nowZh
            ? "启动预加载已关闭"
            : "Startup preload disabled",
      );
    } catch (err) {
      setError(errorText(err));
    } finally {
      setWorking(false);
    }
  };

  const off = supported !== true;
  return (
    <Section>
      <IconHeading icon={<Download size={15} />}>{zh ? "启动预加载" : "Startup preload"}</IconHeading>
      {supported === false ? (
        <p className="mb-2 text-xs text-accent">
          {zh ? "请先安装 0.2.2.1 或更新版本，以启用启动预加载。" : "Install 0.2.2.1 or later to enable startup preload."}
        </p>
      ) : null}
      <label className="flex items-center gap-2 py-1 text-ink">
        <input type="checkbox" checked={enabled} disabled={off || working} onChange={(e) => setEnabled(e.target.checked)} />
        {zh ? "每次打开软件，预加载最近的未读文章" : "Preload recent unread articles whenever the app starts"}
      </label>
      <NumberChoice
        label={zh ? "预加载篇数" : "Preload article count"}
        customLabel={zh ? "自定义预加载篇数" : "Custom preload count"}
        unit={zh ? "篇" : "articles"}
        options={[
          { value: "20", label: zh ? "最近 20 篇" : "Latest 20 articles" },
          { value: "30", label: zh ? "最近 30 篇" : "Latest 30 articles" },
          { value: "custom", label: zh ? "自定义篇数" : "Custom count" },
        ]}
        max={1000}
        choice={choice}
        custom={custom}
        onChoice={setChoice}
        onCustom={setCustom}
        disabled={off || !enabled}
        applyDisabled={off || (!enabled && !storedOn)}
        working={working}
        onApply={() => void apply()}
        error={error}
      />
      <p className="mt-2 text-xs text-muted">
        {zh
          ? "默认关闭。后台缓存正文，保留未读状态，跳过已有缓存；不预先下载图片或音视频。关闭后停止后续文章的预加载。"
          : "Off by default. Caches article text in the background, keeps articles unread and skips cached text. Images and media load on demand. Disabling stops further preloads."}
      </p>
      <p className="mt-1 flex items-start gap-1.5 text-xs text-accent">
        <AlertTriangle size={13} className="mt-0.5 shrink-0" />
        {zh
          ? "预加载会访问文章原网页，可能消耗较多流量。建议在 Wi-Fi 下开启，或减少预加载篇数。"
          : "Preloading visits article websites and may use substantial data. Use Wi-Fi or choose fewer articles."}
      </p>
    </Section>
  );
}

function TraySection({ notify }: { notify: (t: string) => void }) {
  useTexts();
  const zh = currentLanguage() === "zh";
  const [supported, setSupported] = useState<boolean | null>(null);
  const [tray, setTray] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    shellSupportsRestore()
      .then((ok) => {
        if (!live) return;
        setSupported(ok);
        if (ok)
          ShellCommands.getCloseToTray()
            .then((v) => live && setTray(v))
            .catch((err) => notify(errorText(err)));
      })
      .catch(() => live && setSupported(false));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const label = zh ? "最小化或关闭窗口时收起到托盘" : "Minimize or close the window to the tray";
  return (
    <Section>
      <IconHeading icon={<PanelTop size={15} />}>{zh ? "系统托盘" : "System tray"}</IconHeading>
      {supported === false ? (
        <p className="text-xs text-muted">{zh ? "安装 0.2.3 或更新版本后可启用。" : "Install 0.2.3 or later to enable this feature."}</p>
      ) : (
        <>
          <label className="flex items-center gap-2 py-1 text-ink">
            <input
              type="checkbox"
              checked={tray}
              disabled={busy || supported !== true}
              onChange={(e) => {
                const v = e.target.checked;
                setBusy(true);
                ShellCommands.setCloseToTray(v)
                  .then(() => setTray(v))
                  .catch((err) => notify(errorText(err)))
                  .finally(() => setBusy(false));
              }}
            />
            {label}
          </label>
          <p className="mt-1 text-xs text-muted">
            {zh
              ? "默认关闭。开启后后台继续同步和朗读；点击托盘图标恢复窗口，从托盘菜单退出应用。"
              : "Off by default. Sync and speech continue in the background. Click the tray icon to restore the window, or use its menu to quit."}
          </p>
        </>
      )}
    </Section>
  );
}

function PrivacySection() {
  const t = useTexts();
  const [open, setOpen] = useState(false);
  return (
    <Section>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-2 text-left text-sm font-semibold text-ink"
      >
        <ShieldCheck size={15} className="text-muted" />
        <span className="flex-1">{t.settings.privacy.section}</span>
        <ChevronDown size={15} className={`text-muted transition-transform duration-200 ${open ? "rotate-180" : ""}`} />
      </button>
      <div className="grid transition-[grid-template-rows] duration-200" style={{ gridTemplateRows: open ? "1fr" : "0fr" }}>
        <div className="overflow-hidden">
          <p className="mb-2 mt-3 text-ink">{t.settings.privacy.intro}</p>
          <ul className="list-disc space-y-1 pl-5 text-muted">
            {t.settings.privacy.points.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </div>
      </div>
    </Section>
  );
}

export function GeneralPage({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const [lang, setLang] = useState<Lang>(currentLanguage());
  return (
    <div>
      <div className="flex items-center gap-3">
        <Languages size={15} className="text-muted" />
        <span className="flex-1 text-ink">{t.settings.language.section}</span>
        <Dropdown
          className="w-32"
          value={lang}
          ariaLabel={t.settings.language.section}
          onChange={(v) => {
            const l: Lang = v === "zh" ? "zh" : "en";
            setLanguage(l);
            setLang(l);
          }}
          options={[
            { value: "zh", label: "中文" },
            { value: "en", label: "English" },
          ]}
        />
      </div>
      <RefreshIntervalSection notify={notify} />
      <StartupPreloadSection notify={notify} />
      <TraySection notify={notify} />
      <Section>
        <ProxySection notify={notify} />
      </Section>
      <PrivacySection />
    </div>
  );
}
