import { saveDialog } from "../api/shell";
import { NativeApi } from "../api/native";
import type { MarksExportReport } from "../api/types";
import { currentTexts } from "../i18n";

export const BACKUP_FILTER = [{ name: "Quillmoor backup", extensions: ["qmbackup"] }];

/** The suggested backup name carries the UTC date, whatever the local time zone says. */
export function backupFileName(now: Date): string {
  return `Quillmoor-${now.toISOString().slice(0, 10)}.qmbackup`;
}

/** The interface preferences a backup carries, as one JSON object in storage key order. */
export function backupPreferences(entries: [string, string][], isBackupKey: (k: string) => boolean): string {
  const out: Record<string, string> = {};
  for (const [k, v] of entries) if (isBackupKey(k)) out[k] = v;
  return JSON.stringify(out);
}

export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

let notesBusy = false;

/** Saves highlights and notes; none when the user cancels. One export at a time, from any view. */
export async function exportNotes(scope: "article" | "all" | "starred", articleId: number | null, format: "md" | "html"): Promise<MarksExportReport | null> {
  if (notesBusy) throw new Error(currentTexts().settings.export.busy);
  notesBusy = true;
  try {
    const single = scope === "article";
    const path = await saveDialog({
      defaultPath: single ? `Quillmoor-notes-${articleId}.${format}` : `Quillmoor-notes.${format}.zip`,
      filters: [single ? (format === "md" ? { name: "Markdown", extensions: ["md"] } : { name: "HTML", extensions: ["html"] }) : { name: "ZIP", extensions: ["zip"] }],
    });
    if (!path) return null;
    return await NativeApi.exportMarks(scope, articleId, format, path);
  } finally {
    notesBusy = false;
  }
}
