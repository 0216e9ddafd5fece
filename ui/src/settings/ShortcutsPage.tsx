import { useEffect, useState } from "react";
import { RotateCcw } from "lucide-react";
import { useTexts } from "../i18n";
import { defaultShortcuts, readShortcuts, SHORTCUT_ACTIONS, SHORTCUTS_KEY, type ShortcutAction, type ShortcutMap } from "../prefs/shortcuts";
import { removeKey, writeKey } from "../prefs/storage";

export type CaptureResult = { kind: "store"; key: string } | { kind: "cancel" } | { kind: "wait" };

/**
 * What a key press does during a capture. Escape, a held Meta, Control or Alt, or one of those keys alone cancels.
 * Shift and AltGraph keep listening: they choose the character of the next key (Shift with J stores "J"), and
 * Shift let go with nothing else pressed cancels (see captureRelease).
 */
export function captureKey(e: { key: string; metaKey: boolean; ctrlKey: boolean; altKey: boolean }): CaptureResult {
  if (e.key === "Shift" || e.key === "AltGraph") return { kind: "wait" };
  if (e.key === "Escape" || e.metaKey || e.ctrlKey || e.altKey || ["Control", "Alt", "Meta"].includes(e.key)) return { kind: "cancel" };
  return { kind: "store", key: e.key };
}

/** What letting go of a key does during a capture: Shift pressed and let go alone cancels it. */
export function captureRelease(key: string, shiftPressed: boolean): CaptureResult {
  return key === "Shift" && shiftPressed ? { kind: "cancel" } : { kind: "wait" };
}

export function shortcutLabel(key: string): string {
  return key.length === 1 ? key.toUpperCase() : key;
}

export function ShortcutsPage({ onShortcutsChanged }: { onShortcutsChanged: (m: ShortcutMap) => void }) {
  const t = useTexts();
  const [map, setMap] = useState<ShortcutMap>(readShortcuts);
  const [listening, setListening] = useState<ShortcutAction | null>(null);
  const defaults = defaultShortcuts();
  useEffect(() => {
    if (!listening) return;
    // Only a Shift pressed during this capture cancels it when let go, not one held since before it began.
    let shiftPressed = false;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const r = e.type === "keyup" ? captureRelease(e.key, shiftPressed) : captureKey(e);
      if (e.type === "keydown" && e.key === "Shift") shiftPressed = true;
      if (r.kind === "wait") return;
      setListening(null);
      if (r.kind === "cancel") return;
      const next = { ...map, [listening]: r.key };
      setMap(next);
      writeKey(SHORTCUTS_KEY, JSON.stringify(next));
      onShortcutsChanged(next);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
    };
  }, [listening, map, onShortcutsChanged]);
  return (
    <div>
      <div className="mb-3 flex items-start gap-3">
        <p className="flex-1 text-muted">{t.settings.hub.shortcutsPage.hint}</p>
        <button
          type="button"
          className="inline-flex shrink-0 items-center gap-1 text-xs text-accent hover:underline"
          onClick={() => {
            removeKey(SHORTCUTS_KEY);
            const m = readShortcuts();
            setMap(m);
            onShortcutsChanged(m);
          }}
        >
          <RotateCcw size={12} aria-hidden="true" />
          {t.settings.hub.shortcutsPage.reset}
        </button>
      </div>
      <ul className="divide-y divide-line rounded-xl border border-line">
        {SHORTCUT_ACTIONS.map((a) => (
          <li key={a} className="flex items-center gap-3 px-3 py-2">
            <span className="flex-1">{t.settings.hub.shortcutsPage.actions[a]}</span>
            <kbd className={`min-w-[32px] rounded-md border px-1.5 py-0.5 text-center font-mono text-xs ${map[a] === defaults[a] ? "border-line text-muted" : "border-accent text-accent"}`}>{shortcutLabel(map[a])}</kbd>
            <button
              type="button"
              onClick={() => setListening(a)}
              aria-label={`${t.settings.hub.shortcutsPage.edit}: ${t.settings.hub.shortcutsPage.actions[a]}`}
              className={`min-w-[88px] rounded-lg px-2.5 py-1 text-center text-xs ${listening === a ? "bg-accent text-white" : "border border-line hover:border-accent/50"}`}
            >
              {listening === a ? t.settings.hub.shortcutsPage.listening : t.settings.hub.shortcutsPage.edit}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
