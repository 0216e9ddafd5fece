import { useEffect, useState } from "react";
import { useTexts } from "../i18n";
import { readShortcuts, SHORTCUT_ACTIONS, SHORTCUTS_KEY, type ShortcutAction, type ShortcutMap } from "../prefs/shortcuts";
import { removeKey, writeKey } from "../prefs/storage";

const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "CapsLock", "AltGraph"]);

/** The key a capture ends with, or none while only a modifier is down (Shift+J must stay bindable). */
export function capturedKey(e: { key: string }): string | null {
  return MODIFIERS.has(e.key) ? null : e.key;
}

function shown(key: string): string {
  return key === " " ? "Space" : key.length === 1 ? key.toUpperCase() === key && key.toLowerCase() !== key ? `Shift+${key}` : key.toUpperCase() : key;
}

export function ShortcutsPage({ onShortcutsChanged }: { onShortcutsChanged: (m: ShortcutMap) => void }) {
  const t = useTexts();
  const [map, setMap] = useState<ShortcutMap>(readShortcuts);
  const [listening, setListening] = useState<ShortcutAction | null>(null);
  useEffect(() => {
    if (!listening) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        setListening(null);
        return;
      }
      const key = capturedKey(e);
      if (key === null) return;
      const next = { ...map, [listening]: key };
      setMap(next);
      writeKey(SHORTCUTS_KEY, JSON.stringify(next));
      onShortcutsChanged(next);
      setListening(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [listening, map, onShortcutsChanged]);
  return (
    <div>
      <p className="mb-3 text-muted">{t.settings.hub.shortcutsPage.hint}</p>
      <ul className="divide-y divide-line rounded-xl border border-line">
        {SHORTCUT_ACTIONS.map((a) => (
          <li key={a} className="flex items-center gap-3 px-3 py-2">
            <span className="flex-1">{t.settings.hub.shortcutsPage.actions[a]}</span>
            <button
              type="button"
              onClick={() => setListening(listening === a ? null : a)}
              aria-label={`${t.settings.hub.shortcutsPage.edit}: ${t.settings.hub.shortcutsPage.actions[a]}`}
              className={`min-w-[88px] rounded-lg border px-2.5 py-1 text-center font-mono text-xs ${listening === a ? "animate-pulse border-accent text-accent" : "border-line hover:border-accent/50"}`}
            >
              {listening === a ? t.settings.hub.shortcutsPage.listening : shown(map[a])}
            </button>
          </li>
        ))}
      </ul>
      <button
        type="button"
        className="mt-3 rounded-lg px-3 py-1.5 text-accent hover:bg-accent-soft"
        onClick={() => {
          removeKey(SHORTCUTS_KEY);
          const m = readShortcuts();
          setMap(m);
          onShortcutsChanged(m);
        }}
      >
        {t.settings.hub.shortcutsPage.reset}
      </button>
    </div>
  );
}
