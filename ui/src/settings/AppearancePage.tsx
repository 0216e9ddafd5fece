import { useEffect, useState } from "react";
import { Check } from "lucide-react";
import { NativeApi } from "../api/native";
import type { ImagePreviewMode } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { useTexts } from "../i18n";
import { readAppearance, saveAppearance, type AppearanceSettings } from "../prefs/appearance";
import { SectionHeading } from "./frame";
import { errorText } from "../api/bridge";

const SWATCHES = ["#e0520e", "#2563eb", "#16a34a", "#7c3aed", "#dc2626", "#0d9488"];
const PRESETS = {
  sans: '"Microsoft YaHei UI", "Microsoft YaHei", "PingFang SC", system-ui, sans-serif',
  serif: '"Source Han Serif SC", "Noto Serif CJK SC", "思源宋体", "Songti SC", Georgia, serif',
  mono: 'ui-monospace, "Cascadia Code", Consolas, monospace',
} as const;
const SIZES: [number | null, "sizeSmall" | "sizeDefault" | "sizeMedium" | "sizeLarge"][] = [
  [0.9, "sizeSmall"], [null, "sizeDefault"], [1.12, "sizeMedium"], [1.25, "sizeLarge"],
];

function presetOf(v: string | null): string {
  if (v === null) return "default";
  for (const [k, p] of Object.entries(PRESETS)) if (p === v) return k;
  return "custom";
}

export function AppearancePage({ notify, onArticlesChanged }: { notify: (t: string) => void; onArticlesChanged: () => void }) {
  const t = useTexts();
  const a = t.settings.appearance;
  const [cfg, setCfg] = useState<AppearanceSettings>(readAppearance);
  const [custom, setCustom] = useState({ ui: presetOf(cfg.uiFont) === "custom", body: presetOf(cfg.bodyFont) === "custom" });
  const [preview, setPreview] = useState<ImagePreviewMode>("header");
  useEffect(() => {
    NativeApi.getImagePreviewDefault()
      .then((m) => setPreview(m === "first" ? "first" : "header"))
      .catch((err) => console.error(err));
  }, []);
  const change = (patch: Partial<AppearanceSettings>) => {
    const next = { ...cfg, ...patch };
    setCfg(next);
    saveAppearance(next);
  };
  const fontRow = (which: "ui" | "body") => {
    const key = which === "ui" ? "uiFont" : "bodyFont";
    const value = cfg[key];
    const mode = custom[which] ? "custom" : presetOf(value);
    return (
      <div className="flex flex-col gap-1.5 py-1.5">
        <div className="flex items-center gap-3">
          <span className="flex-1">{which === "ui" ? a.uiFont : a.bodyFont}</span>
          <Dropdown
            className="w-44"
            ariaLabel={which === "ui" ? a.uiFont : a.bodyFont}
            value={mode}
            onChange={(v) => {
              setCustom((c) => ({ ...c, [which]: v === "custom" }));
              if (v === "default") change({ [key]: null });
              else if (v !== "custom") change({ [key]: PRESETS[v as keyof typeof PRESETS] });
            }}
            options={[
              { value: "default", label: a.fontDefault },
              { value: "sans", label: a.fontSans },
              { value: "serif", label: a.fontSerif },
              { value: "mono", label: a.fontMono },
              { value: "custom", label: a.fontCustom },
            ]}
          />
        </div>
        {custom[which] ? (
          <input
            defaultValue={presetOf(value) === "custom" ? (value ?? "") : ""}
            placeholder={a.fontCustomPlaceholder}
            aria-label={a.fontCustomPlaceholder}
            onBlur={(e) => change({ [key]: e.target.value.trim() || null })}
            onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
            className="h-8 rounded-lg border border-line bg-canvas px-2.5 text-sm outline-none focus:border-accent"
          />
        ) : null}
      </div>
    );
  };
  const accent = cfg.accent;
  return (
    <div>
      <div className="flex items-center">
        <SectionHeading>{a.accentColor}</SectionHeading>
        <div className="flex-1" />
        <button type="button" className="text-xs text-accent hover:underline" onClick={() => { setCustom({ ui: false, body: false }); change({ accent: null, uiFont: null, bodyFont: null, uiScale: null, themeFeather: null }); }}>
          {a.reset}
        </button>
      </div>
      <div className="flex items-center gap-2 py-1.5">
        {SWATCHES.map((c) => (
          <button key={c} type="button" title={c} aria-label={c} onClick={() => change({ accent: c })} className={`flex h-7 w-7 items-center justify-center rounded-full ${accent === c ? "ring-2 ring-ink/40 ring-offset-2 ring-offset-[var(--panel)]" : ""}`} style={{ background: c }}>
            {accent === c ? <Check size={13} className="text-white" /> : null}
          </button>
        ))}
        <label
          title={a.customColor}
          className={`relative flex h-7 w-7 cursor-pointer items-center justify-center overflow-hidden rounded-md border border-line ${accent && !SWATCHES.includes(accent) ? "ring-2 ring-ink/40 ring-offset-2 ring-offset-[var(--panel)]" : ""}`}
          style={{ background: accent ?? "#e0520e" }}
        >
          <input type="color" aria-label={a.customColor} value={accent && /^#[0-9a-f]{6}$/i.test(accent) ? accent : "#e0520e"} onChange={(e) => change({ accent: e.target.value })} className="absolute inset-0 cursor-pointer opacity-0" />
        </label>
      </div>
      <div className="my-3 h-px bg-line" />
      {fontRow("ui")}
      {fontRow("body")}
      <SectionHeading>{a.uiSize}</SectionHeading>
      <div className="flex gap-1.5" role="group" aria-label={a.uiSize}>
        {SIZES.map(([v, k]) => (
          <button key={k} type="button" aria-pressed={cfg.uiScale === v} onClick={() => change({ uiScale: v })} className={`h-8 flex-1 rounded-lg border text-sm ${cfg.uiScale === v ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line hover:border-accent/50"}`}>
            {a[k]}
          </button>
        ))}
      </div>
      <SectionHeading>{a.themeFeather}</SectionHeading>
      <label className="flex items-center gap-3" title={a.themeFeatherHint}>
        <input type="range" min={0} max={100} step={1} value={cfg.themeFeather ?? 0} aria-label={a.themeFeather} onChange={(e) => change({ themeFeather: Number(e.target.value) })} className="flex-1 accent-[var(--accent)]" />
        <span className="w-10 text-right text-xs tabular-nums">{cfg.themeFeather ?? 0}%</span>
      </label>
      <p className="mt-1 text-xs text-muted">{a.themeFeatherHint}</p>
      <div className="mt-4 flex items-center gap-3">
        <span className="flex-1">{a.imagePreview}</span>
        <Dropdown
          className="w-44"
          ariaLabel={a.imagePreview}
          value={preview}
          onChange={(v) => {
            const m = v as ImagePreviewMode;
            NativeApi.setImagePreviewDefault(m)
              .then(() => {
                setPreview(m);
                onArticlesChanged();
              })
              .catch((err) => notify(errorText(err)));
          }}
          options={[
            { value: "header", label: t.sidebar.imagePreviewModes.header },
            { value: "first", label: t.sidebar.imagePreviewModes.first },
          ]}
        />
      </div>
    </div>
  );
}
