import type { Dict } from "../i18n";

export const DIGEST_RANGES = [24, 72, 168, 720] as const;

export function rangeLabel(hours: number, t: Dict): string {
  const d = t.sidebar.digestDlg;
  const labels: Record<number, string> = { 24: d.hours24, 72: d.days3, 168: d.days7, 720: d.days30 };
  return labels[hours] ?? `${hours}h`;
}

/** Month/day of a Unix time in local time, as plain numbers. */
export function monthDay(ts: number): string {
  const d = new Date(ts * 1000);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

/** The end of a classification run, as the native side words it. */
export function classifyOutcome(payload: unknown): { kind: "done"; count: number } | { kind: "error"; text: string } | null {
  if (typeof payload !== "string") return null;
  if (payload.startsWith("done:")) {
    const n = Number.parseInt(payload.slice(5), 10);
    return { kind: "done", count: Number.isFinite(n) ? n : 0 };
  }
  if (payload.startsWith("error:")) return { kind: "error", text: payload.slice(6).trim() };
  return null;
}

/** "feed:12" and "folder:3" name one feed or folder; anything else is every feed. */
export function classifyScope(scope: string): { feedId: number | null; folderId: number | null } {
  const num = (s: string) => {
    const n = Number(s);
    return Number.isInteger(n) ? n : null;
  };
  if (scope.startsWith("feed:")) return { feedId: num(scope.slice(5)), folderId: null };
  if (scope.startsWith("folder:")) return { feedId: null, folderId: num(scope.slice(7)) };
  return { feedId: null, folderId: null };
}
