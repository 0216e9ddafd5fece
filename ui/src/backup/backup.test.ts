import { describe, expect, it } from "vitest";
import { isBackupKey } from "../prefs/storage";
import { backupFileName, backupPreferences, fileNameOf } from "./backup";

describe("backup", () => {
  it("names the file by the UTC date", () => {
    // 23:30 on 4 March in New York is already 5 March in UTC.
    expect(backupFileName(new Date("2026-03-04T23:30:00-05:00"))).toBe("Quillmoor-2026-03-05.qmbackup");
  });

  it("carries only the interface's own keys, in storage order", () => {
    const text = backupPreferences(
      [["tidewell-theme", "dark"], ["col.other", "1"], ["col.list", "320"], ["someone-else", "x"], ["quillmoor.lang", "zh"]],
      isBackupKey,
    );
    expect(text).toBe('{"tidewell-theme":"dark","col.list":"320","quillmoor.lang":"zh"}');
  });

  it.each([
    ["/home/a/b/Quillmoor-2026.qmbackup", "Quillmoor-2026.qmbackup"],
    ["C:\\Users\\a\\x.qmbackup", "x.qmbackup"],
    ["plain.qmbackup", "plain.qmbackup"],
  ])("shows %s as %s", (path, name) => expect(fileNameOf(path)).toBe(name));
});
