import { useEffect, useState } from "react";
import { Globe } from "lucide-react";
import { NativeApi } from "../api/native";
import type { ProxyMode } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { currentTexts, useTexts } from "../i18n";
import { IconHeading } from "./frame";
import { errorText } from "../api/bridge";

export function ProxySection({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const x = t.settings.proxy;
  const [mode, setMode] = useState<ProxyMode>("auto");
  const [manual, setManual] = useState("");
  const [detected, setDetected] = useState<string | null>(null);
  const [effective, setEffective] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The addresses come with their passwords masked; a masked one sent back stands for the stored password.
  const reload = () =>
    NativeApi.getProxy()
      .then((p) => {
        setMode(p.mode);
        setManual(p.manual_url ?? "");
        setDetected(p.detected);
        setEffective(p.effective);
      })
      .catch(() => {});
  useEffect(() => {
    void reload();
  }, []);
  const run = async (fn: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setLine(null);
    try {
      await fn();
    } catch (err) {
      setLine(errorText(err));
    }
    setBusy(false);
  };
  const testUrl = mode === "manual" ? manual.trim() : effective ?? "";
  const save = () =>
    run(async () => {
      const url = manual.trim() || null;
      await NativeApi.setProxy(url);
      await reload();
      notify(url ? currentTexts().settings.proxy.on : currentTexts().settings.proxy.off);
    });
  return (
    <div>
      <IconHeading icon={<Globe size={15} />}>{x.section}</IconHeading>
      <div className="flex items-center gap-2">
        <Dropdown
          className="w-40"
          ariaLabel={x.section}
          value={mode}
          onChange={(v) =>
            run(async () => {
              await NativeApi.setProxyMode(v as ProxyMode);
              await reload();
            })
          }
          options={[
            { value: "auto", label: x.modeAuto },
            { value: "manual", label: x.modeManual },
            { value: "off", label: x.modeOff },
          ]}
        />
        {mode === "auto" ? (
          <button type="button" disabled={busy} className="h-8 rounded-lg border border-line px-2.5 hover:border-accent/50 disabled:opacity-50" onClick={() => run(async () => { await NativeApi.setProxyMode("auto"); await reload(); })}>
            {x.redetect}
          </button>
        ) : null}
        <button
          type="button"
          disabled={busy || !testUrl}
          className="h-8 rounded-lg border border-line px-2.5 hover:border-accent/50 disabled:opacity-50"
          onClick={() => run(async () => setLine(currentTexts().settings.proxy.ok(await NativeApi.testProxy(testUrl))))}
        >
          {busy ? x.testing : x.test}
        </button>
      </div>
      <div className="mt-2 flex items-center gap-2 text-xs">
        <span className={`h-2 w-2 shrink-0 rounded-full ${effective ? "bg-green-500" : "bg-muted/50"}`} />
        {effective ? (
          <span className="min-w-0 truncate">
            {x.on}：<span className="font-mono">{effective}</span>
          </span>
        ) : (
          <span className="text-muted">{x.off}</span>
        )}
      </div>
      {mode === "auto" && !detected ? <p className="mt-1 text-xs text-muted">{x.detectedNone}</p> : null}
      {mode === "manual" ? (
        <div className="mt-2 flex gap-2">
          <input
            value={manual}
            onChange={(e) => setManual(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void save()}
            placeholder={x.placeholder}
            aria-label={x.placeholder}
            spellCheck={false}
            className="h-8 min-w-0 flex-1 rounded-lg border border-line bg-canvas px-2.5 font-mono text-xs outline-none focus:border-accent"
          />
          <button type="button" disabled={busy} onClick={() => void save()} className="h-8 rounded-lg bg-accent px-3 font-medium text-white disabled:opacity-50">
            {x.save}
          </button>
        </div>
      ) : null}
      {line ? <p role="alert" className="mt-2 text-xs [overflow-wrap:anywhere]">{line}</p> : null}
      <p className="mt-2 text-xs text-muted">{x.hint}</p>
    </div>
  );
}
