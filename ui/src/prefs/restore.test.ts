import { describe, expect, it } from "vitest";
import { parsePreferences, versionSupportsRestore } from "./restore";
import { isBackupKey } from "./storage";

describe("restore hand-over", () => {
  it.each([
    ["0.2.3", true],
    ["0.2.2", false],
    ["0.3.0", true],
    ["1.0.0", true],
    ["0.2.10-beta", true],
    ["0.1.9+build", false],
  ])("shell %s supports restore: %s", (v, ok) => {
    expect(versionSupportsRestore(v)).toBe(ok);
  });
  it.each(["[]", '{"a":1}', "null", "not json"])("refuses %s", (text) => {
    expect(() => parsePreferences(text)).toThrow("Invalid interface preferences");
  });
  it("accepts an object of texts and knows the backup set", () => {
    expect(parsePreferences('{"tidewell-theme":"dark"}')).toEqual({ "tidewell-theme": "dark" });
    expect(["col.list", "tidewell.seltrans.pin.4", "quillmoor-sync-interval", "theme", "colx"].map(isBackupKey)).toEqual([true, true, true, false, false]);
  });
});
