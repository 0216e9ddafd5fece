import { ModalFrame } from "../controls/Overlay";
import { Switch } from "../controls/Switch";
import { useTexts } from "../i18n";
import { readingDefaults, type ReadingSettings } from "../prefs/reading";

export function ReadingTypographyDialog(props: {
  open: boolean;
  onClose: () => void;
  value: ReadingSettings;
  onChange: (v: ReadingSettings) => void;
  isBook?: boolean;
}) {
  const t = useTexts();
  const v = props.value;
  const set = <K extends keyof ReadingSettings>(k: K, val: ReadingSettings[K]) => props.onChange({ ...v, [k]: val });
  const seg = (on: boolean) =>
    `h-8 flex-1 rounded-lg border text-xs transition-colors ${on ? "border-accent bg-accent-soft font-semibold text-accent" : "border-line hover:border-accent/50"}`;
  const slider = (label: string, k: "fontSize" | "fontWeight" | "letterSpacing" | "lineHeight" | "marginLevel", min: number, max: number, step: number, shown: string) => (
    <label className="flex items-center gap-3 py-1.5 text-sm">
      <span className="w-28 shrink-0 text-muted">{label}</span>
      <input type="range" min={min} max={max} step={step} value={v[k]} onChange={(e) => set(k, Number(e.target.value))} className="min-w-0 flex-1 accent-[var(--accent)]" aria-label={label} />
      <span className="w-14 shrink-0 text-right text-xs tabular-nums">{shown}</span>
    </label>
  );
  const section = (title: string) => <h3 className="mb-1 mt-4 text-xs font-semibold uppercase tracking-wide text-muted">{title}</h3>;
  return (
    <ModalFrame open={props.open} title={t.reading.section} onClose={props.onClose} closeLabel={t.settings.close}>
      <div className="flex items-center justify-between gap-3 py-1.5 text-sm">
        <span>{t.reading.hideToolbar}</span>
        <Switch on={v.hideToolbarOnScroll} onChange={(x) => set("hideToolbarOnScroll", x)} label={t.reading.hideToolbar} />
      </div>
      <div className="flex items-center justify-between gap-3 py-1.5 text-sm">
        <span>{t.reading.confirmLinks}</span>
        <Switch on={v.confirmExternalLink} onChange={(x) => set("confirmExternalLink", x)} label={t.reading.confirmLinks} />
      </div>
      {section(t.reading.textSection)}
      <div className="flex gap-1.5 py-1.5" role="group" aria-label={t.reading.align}>
        {(["left", "center", "right", "justify"] as const).map((a) => (
          <button key={a} type="button" aria-pressed={v.align === a} className={seg(v.align === a)} onClick={() => set("align", a)}>
            {a === "left" ? t.reading.alignLeft : a === "center" ? t.reading.alignCenter : a === "right" ? t.reading.alignRight : t.reading.alignJustify}
          </button>
        ))}
      </div>
      {slider(t.reading.fontSize, "fontSize", 12, 24, 1, `${v.fontSize}px`)}
      {slider(t.reading.fontWeight, "fontWeight", 300, 700, 100, String(v.fontWeight))}
      {slider(t.reading.letterSpacing, "letterSpacing", 0, 0.2, 0.01, `${Number(v.letterSpacing).toFixed(2)}em`)}
      {slider(t.reading.lineHeight, "lineHeight", 1.2, 2.4, 0.05, Number(v.lineHeight).toFixed(2))}
      {props.isBook ? (
        <>
          {section(t.reading.bookSection)}
          <div className="flex gap-1.5 py-1.5" role="group" aria-label={t.reading.pageMode}>
            <button type="button" aria-pressed={v.pageMode === "scroll"} className={seg(v.pageMode === "scroll")} onClick={() => set("pageMode", "scroll")}>{t.reading.pageScroll}</button>
            <button type="button" aria-pressed={v.pageMode === "page"} className={seg(v.pageMode === "page")} onClick={() => set("pageMode", "page")}>{t.reading.pagePaged}</button>
          </div>
          {v.pageMode === "page" ? (
            <div className="flex gap-1.5 py-1.5" role="group" aria-label={t.reading.pageDir}>
              <button type="button" aria-pressed={v.pageDir === "ltr"} className={seg(v.pageDir === "ltr")} onClick={() => set("pageDir", "ltr")}>{t.reading.pageDirLtr}</button>
              <button type="button" aria-pressed={v.pageDir === "rtl"} className={seg(v.pageDir === "rtl")} onClick={() => set("pageDir", "rtl")}>{t.reading.pageDirRtl}</button>
            </div>
          ) : null}
          <div className="flex items-center justify-between gap-3 py-1.5 text-sm">
            <span>{t.reading.indent}</span>
            <Switch on={v.indent} onChange={(x) => set("indent", x)} label={t.reading.indent} />
          </div>
        </>
      ) : null}
      {section(t.reading.layoutSection)}
      {slider(t.reading.margin, "marginLevel", 1, 5, 1, String(v.marginLevel))}
      <div className="mt-4 flex justify-end border-t border-line pt-3">
        <button type="button" onClick={() => props.onChange(readingDefaults())} className="rounded-lg px-3 py-1.5 text-sm text-accent hover:bg-accent-soft">
          {t.reading.reset}
        </button>
      </div>
    </ModalFrame>
  );
}
