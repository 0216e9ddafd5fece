import { readJson, writeKey } from "./storage";

export interface AppearanceSettings {
  accent: string | null;
  uiFont: string | null;
  bodyFont: string | null;
  uiScale: number | null;
  themeFeather: number | null;
}

const KEY = "tidewell-appearance";
const GENERIC = new Set([
  "serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "ui-serif", "ui-sans-serif",
  "ui-monospace", "ui-rounded", "emoji", "math", "fangsong",
]);

export const defaultAppearance = (): AppearanceSettings => ({
  accent: null, uiFont: null, bodyFont: null, uiScale: null, themeFeather: null,
});

export function parseAppearance(raw: unknown): AppearanceSettings {
  const out = defaultAppearance();
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return out;
  const r = raw as Record<string, unknown>;
  if (typeof r.accent === "string") out.accent = r.accent;
  if (typeof r.uiFont === "string") out.uiFont = r.uiFont;
  if (typeof r.bodyFont === "string") out.bodyFont = r.bodyFont;
  if (typeof r.uiScale === "number" && r.uiScale > 0 && Number.isFinite(r.uiScale)) out.uiScale = r.uiScale;
  if (typeof r.themeFeather === "number" && Number.isFinite(r.themeFeather))
    out.themeFeather = Math.min(100, Math.max(0, r.themeFeather));
  return out;
}

export function readAppearance(): AppearanceSettings {
  return parseAppearance(readJson(KEY));
}

export function buildFontList(text: string, kind: "ui" | "body"): string {
  const names = text
    .split(",")
    .map((n) => n.trim())
    .filter(Boolean)
    .map((n) => (n.startsWith('"') || n.startsWith("'") || GENERIC.has(n.toLowerCase()) ? n : `"${n.replace(/["\\]/g, "")}"`));
  names.push(kind === "ui" ? "var(--font-ui-default)" : "var(--font-body-default)");
  return names.join(", ");
}

let featherSupport: boolean | null = null;
function featherSupported(): boolean {
  if (featherSupport !== null) return featherSupport;
  try {
    (CSS as unknown as { registerProperty: (d: object) => void }).registerProperty({
      name: "--theme-r", syntax: "<length>", inherits: false, initialValue: "0px",
    });
    featherSupport = true;
  } catch {
    featherSupport = typeof CSS !== "undefined" && CSS.supports?.("--theme-r: 0px") === true;
  }
  return featherSupport;
}

export function applyAppearance(a: AppearanceSettings): void {
  const root = document.documentElement;
  const set = (name: string, value: string | null) => (value === null ? root.style.removeProperty(name) : root.style.setProperty(name, value));
  set("--accent", a.accent);
  set("--font-ui-stack", a.uiFont ? buildFontList(a.uiFont, "ui") : null);
  set("--font-serif-stack", a.bodyFont ? buildFontList(a.bodyFont, "body") : null);
  const feather = a.themeFeather === null ? 0 : Math.round((a.themeFeather / 100) * 260);
  if (feather > 0 && featherSupported()) {
    root.style.setProperty("--theme-feather", `${feather}px`);
    root.classList.add("vt-feather");
  } else {
    root.style.removeProperty("--theme-feather");
    root.classList.remove("vt-feather");
  }
  const s = a.uiScale ?? 1;
  root.style.setProperty("--uiscale", String(s));
  const el = document.getElementById("root");
  if (el) {
    el.style.transform = s === 1 ? "" : `scale(${s})`;
    el.style.width = `${100 / s}%`;
    el.style.height = `${100 / s}%`;
  }
}

export function saveAppearance(a: AppearanceSettings): void {
  writeKey(KEY, JSON.stringify(a));
  applyAppearance(a);
  window.dispatchEvent(new Event("resize"));
}

export function uiScale(): number {
  return readAppearance().uiScale ?? 1;
}
