import { useEffect, useRef, useState } from "react";
import { Check } from "lucide-react";
import { NativeApi } from "../api/native";
import type { ImagePreviewMode } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { OverlayPortal } from "../controls/Overlay";
import { triggerTooltip, useHeld, usePresence } from "../controls/presence";
import { useTexts } from "../i18n";
import { readAppearance, saveAppearance, uiScale, type AppearanceSettings } from "../prefs/appearance";
import { ColorPicker } from "../reader/ColorPicker";
import { FeatherSlider } from "./FeatherSlider";
import { SectionHeading } from "./frame";
import { errorText } from "../api/bridge";

const SWATCHES = ["#e0520e", "#2563eb", "#16a34a", "#7c3aed", "#dc2626", "#0d9488"];
const DEFAULT_ACCENT = "#e0520e";
const PRESETS = {
  sans: '"Microsoft YaHei UI", "Microsoft YaHei", "PingFang SC", system-ui, sans-serif',
  serif: '"Source Han Serif SC", "Noto Serif CJK SC", "思源宋体", "Songti SC", Georgia, serif',
  mono: 'ui-monospace, "Cascadia Code", Consolas, monospace',
} as const;
const SIZES: [number | null, "sizeSmall" | "sizeDefault" | "sizeMedium" | "sizeLarge"][] = [
  [0.9, "sizeSmall"], [null, "sizeDefault"], [1.12, "sizeMedium"], [1.25, "sizeLarge"],
];
const POPOVER_W = 204;

function presetOf(v: string | null): string {
  if (v === null) return "default";
  for (const [k, p] of Object.entries(PRESETS)) if (p === v) return k;
  return "custom";
}

/** A custom font list: applied on blur (Enter blurs), stored as typed; blank text stores none. */
function CustomFontField(props: { value: string | null; label: string; placeholder: string; onCommit: (v: string | null) => void }) {
  const [text, setText] = useState(props.value ?? "");
  useEffect(() => setText(props.value ?? ""), [props.value]);
  return (
    <input
      value={text}
      placeholder={props.placeholder}
      aria-label={props.label}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => props.onCommit(text.trim() ? text : null)}
      onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
      className="h-8 rounded-lg border border-line bg-canvas px-2.5 text-sm outline-none focus:border-accent"
    />
  );
}

export function AppearancePage({ notify, onArticlesChanged }: { notify: (t: string) => void; onArticlesChanged: () => void }) {
  const t = useTexts();
  const a = t.settings.appearance;
  const [cfg, setCfg] = useState<AppearanceSettings>(readAppearance);
  const now = useRef(cfg);
  const [custom, setCustom] = useState({ ui: presetOf(cfg.uiFont) === "custom", body: presetOf(cfg.bodyFont) === "custom" });
  const [preview, setPreview] = useState<ImagePreviewMode>("header");
  const [colorAt, setColorAt] = useState<{ left: number; top: number } | null>(null);
  const colorPresence = usePresence(colorAt !== null);
  const colorShownAt = useHeld(colorAt);
  const colorButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    NativeApi.getImagePreviewDefault()
      .then((m) => setPreview(m === "first" ? "first" : "header"))
      .catch((err) => console.error(err));
  }, []);
  // Colours stream in while the picker is dragged, faster than renders: each builds on the last one saved.
  const change = (patch: Partial<AppearanceSettings>) => {
    const next = { ...now.current, ...patch };
    if (JSON.stringify(next) === JSON.stringify(now.current)) return;
    now.current = next;
    setCfg(next);
    saveAppearance(next);
  };
  const toggleColor = () => {
    if (colorAt) return setColorAt(null);
    const r = colorButton.current?.getBoundingClientRect();
    if (!r) return;
    const s = uiScale();
    const left = Math.max(8, Math.min(r.left / s, window.innerWidth / s - POPOVER_W - 8));
    setColorAt({ left, top: r.bottom / s + 8 });
  };
  const fontRow = (which: "ui" | "body") => {
    const key = which === "ui" ? "uiFont" : "bodyFont";
    const value = cfg[key];
    const mode = custom[which] ? "custom" : presetOf(value);
    return (
      <div className="flex items-center gap-3 py-1.5">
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
    );
  };
  const customField = (which: "ui" | "body") => {
    const key = which === "ui" ? "uiFont" : "bodyFont";
    return custom[which] ? (
      <CustomFontField value={cfg[key]} label={a.fontCustom} placeholder={a.fontCustomPlaceholder} onCommit={(v) => change({ [key]: v })} />
    ) : null;
  };
  const accent = cfg.accent;
  // With no accent of their own the interface shows the default one, whose swatch is then the chosen one.
  const shownAccent = accent ?? DEFAULT_ACCENT;
  const ring = "ring-2 ring-ink/40 ring-offset-2 ring-offset-[var(--panel)]";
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
          <button key={c} type="button" title={c} aria-label={c} onClick={() => change({ accent: c })} aria-pressed={shownAccent === c} className={`flex h-7 w-7 items-center justify-center rounded-full ${shownAccent === c ? ring : ""}`} style={{ background: c }}>
            {shownAccent === c ? <Check size={13} className="text-white" /> : null}
          </button>
        ))}
        <button
          ref={colorButton}
          type="button"
          title={triggerTooltip(colorAt !== null, a.customColor)}
          aria-label={a.customColor}
          aria-expanded={colorAt !== null}
          onClick={toggleColor}
          className={`h-7 w-7 rounded-md border border-line ${accent && !SWATCHES.includes(accent) ? ring : ""}`}
          style={{ background: shownAccent }}
        />
      </div>
      {colorPresence.mounted && colorShownAt ? (
        <OverlayPortal>
          {/* The drawer stays open while the picker is in use: both layers count as part of it. */}
          <div data-popover-keep="" className="fixed inset-0 z-[80]" onClick={() => setColorAt(null)} />
          <div
            data-popover-keep=""
            data-state={colorPresence.state}
            className="popover fixed z-[81] rounded-xl border border-line bg-panel p-3 shadow-xl"
            style={{ left: colorShownAt.left, top: colorShownAt.top }}
          >
            <ColorPicker value={accent ?? DEFAULT_ACCENT} onChange={(c) => change({ accent: c })} />
          </div>
        </OverlayPortal>
      ) : null}
      <div className="my-3 h-px bg-line" />
      {fontRow("ui")}
      {fontRow("body")}
      <div className="flex flex-col gap-1.5">
        {customField("ui")}
        {customField("body")}
      </div>
      <SectionHeading>{a.uiSize}</SectionHeading>
      <div className="flex gap-1.5" role="group" aria-label={a.uiSize}>
        {SIZES.map(([v, k]) => (
          <button key={k} type="button" aria-pressed={cfg.uiScale === v} onClick={() => change({ uiScale: v })} className={`h-8 flex-1 rounded-lg border text-sm ${cfg.uiScale === v ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line hover:border-accent/50"}`}>
            {a[k]}
          </button>
        ))}
      </div>
      <div className="mt-5 flex items-center gap-3">
        <span className="flex-1" title={a.themeFeatherHint}>
          {a.themeFeather}
        </span>
        <FeatherSlider value={cfg.themeFeather ?? 0} label={a.themeFeather} onChange={(v) => change({ themeFeather: v })} />
      </div>
      <div className="mt-4 flex items-center gap-3">
        <span className="flex-1">{a.imagePreview}</span>
        <Dropdown
          className="w-44"
          ariaLabel={a.imagePreview}
          value={preview}
          onChange={(v) => {
            const m = v as ImagePreviewMode;
            // The choice stands even when it cannot be saved; the toast says why.
            setPreview(m);
            NativeApi.setImagePreviewDefault(m)
              .then(() => onArticlesChanged())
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
