import { readJson, writeKey } from "./storage";

export interface ReadingSettings {
  hideToolbarOnScroll: boolean;
  confirmExternalLink: boolean;
  align: "left" | "center" | "right" | "justify";
  fontSize: number;
  fontWeight: number;
  letterSpacing: number;
  lineHeight: number;
  marginLevel: number;
  pageMode: "scroll" | "page";
  pageDir: "ltr" | "rtl";
  indent: boolean;
}

const KEY = "tidewell-reading";

export const readingDefaults = (): ReadingSettings => ({
  hideToolbarOnScroll: false,
  confirmExternalLink: false,
  align: "left",
  fontSize: 17,
  fontWeight: 400,
  letterSpacing: 0,
  lineHeight: 1.75,
  marginLevel: 3,
  pageMode: "scroll",
  pageDir: "ltr",
  indent: true,
});

export function readReadingSettings(): ReadingSettings {
  const raw = readJson(KEY);
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return readingDefaults();
  return { ...readingDefaults(), ...(raw as Partial<ReadingSettings>) };
}

export function saveReadingSettings(s: ReadingSettings): void {
  writeKey(KEY, JSON.stringify(s));
}
