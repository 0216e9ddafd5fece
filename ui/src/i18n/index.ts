import { useEffect, useState } from "react";
import { en, type Dict } from "./en";
import { zh } from "./zh";
import { readKey, writeKey } from "../prefs/storage";

export type Lang = "en" | "zh";
export type { Dict };

const LANG_KEY = "tidewell-lang";
const dicts: Record<Lang, Dict> = { en, zh };
const subscribers = new Set<(d: Dict) => void>();

export function chooseLanguage(stored: string | null, browser: string | undefined): Lang {
  if (stored === "zh" || stored === "en") return stored;
  return (browser || "").toLowerCase().startsWith("zh") ? "zh" : "en";
}

let current: Lang = chooseLanguage(
  readKey(LANG_KEY),
  typeof navigator === "undefined" ? undefined : navigator.language,
);

export function currentLanguage(): Lang {
  return current;
}

export function currentTexts(): Dict {
  return dicts[current];
}

export function documentLang(lang: Lang): string {
  return lang === "zh" ? "zh-CN" : "en";
}

export function setLanguage(lang: Lang): void {
  writeKey(LANG_KEY, lang);
  current = lang;
  document.documentElement.lang = documentLang(lang);
  for (const fn of [...subscribers]) fn(dicts[lang]);
}

/** The current dictionary; the view re-renders when the language changes. */
export function useTexts(): Dict {
  const [dict, setDict] = useState<Dict>(dicts[current]);
  useEffect(() => {
    setDict(dicts[current]);
    subscribers.add(setDict);
    return () => {
      subscribers.delete(setDict);
    };
  }, []);
  return dict;
}

export function useLanguage(): Lang {
  useTexts();
  return current;
}
