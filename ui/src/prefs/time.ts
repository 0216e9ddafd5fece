import { currentTexts } from "../i18n";

// navigator.language can be "C", with which Intl throws; fall back to the default locale then.
function locale(): string | undefined {
  try {
    const lang = navigator.language;
    if (!lang) return undefined;
    new Intl.DateTimeFormat(lang);
    return lang;
  } catch {
    return undefined;
  }
}

export function formatFullDate(t: number | null | undefined): string {
  const texts = currentTexts();
  if (t === null || t === undefined) return texts.time.noDate;
  const d = new Date(t * 1000);
  const opts: Intl.DateTimeFormatOptions = { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" };
  try {
    return texts.time.fullDate(new Intl.DateTimeFormat(locale(), opts).format(d));
  } catch {
    return texts.time.fullDate(d.toISOString().slice(0, 16).replace("T", " "));
  }
}

export function formatRelativeTime(t: number | null | undefined, now = Math.floor(Date.now() / 1000)): string {
  const texts = currentTexts();
  if (t === null || t === undefined) return texts.time.noDate;
  const age = now - t;
  if (age < 60) return texts.time.justNow;
  if (age < 3600) return texts.time.minutesAgo(Math.floor(age / 60));
  if (age < 86400) return texts.time.hoursAgo(Math.floor(age / 3600));
  if (age < 2592000) return texts.time.daysAgo(Math.floor(age / 86400));
  return formatFullDate(t);
}
