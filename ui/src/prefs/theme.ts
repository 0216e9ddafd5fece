import { ShellCommands } from "../api/native";
import { readKey, writeKey } from "./storage";

export type Theme = "dark" | "light";
const THEME_KEY = "tidewell-theme";
const themeSubscribers = new Set<(t: Theme) => void>();

export function storedTheme(): Theme {
  return readKey(THEME_KEY) === "dark" ? "dark" : "light";
}

export function currentTheme(): Theme {
  return document.documentElement.classList.contains("dark") ? "dark" : "light";
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle("dark", theme === "dark");
  ShellCommands.setWindowIcon(theme).catch(() => {});
  for (const fn of [...themeSubscribers]) fn(theme);
}

export function onThemeChange(fn: (t: Theme) => void): () => void {
  themeSubscribers.add(fn);
  return () => themeSubscribers.delete(fn);
}

// A view transition needs the compositor: drawn without it, as this window is (shell/desktop.cpp), the view never
// runs the transition's update, and some renderer settings crash on it. So the theme animates only where the
// native side marks the document element with data-view-transitions="on".
function viewTransitionsAllowed(): boolean {
  const doc = document as Document & { startViewTransition?: unknown };
  return typeof doc.startViewTransition === "function" && document.documentElement.dataset.viewTransitions === "on";
}

export function toggleTheme(point?: { x: number; y: number }): Theme {
  const next: Theme = currentTheme() === "dark" ? "light" : "dark";
  const change = () => {
    applyTheme(next);
    writeKey(THEME_KEY, next);
  };
  const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
  if (!reduced && viewTransitionsAllowed()) {
    const root = document.documentElement.style;
    root.setProperty("--theme-x", `${point ? point.x : window.innerWidth / 2}px`);
    root.setProperty("--theme-y", `${point ? point.y : window.innerHeight / 2}px`);
    (document as unknown as { startViewTransition: (cb: () => void) => unknown }).startViewTransition(change);
  } else {
    change();
  }
  return next;
}
