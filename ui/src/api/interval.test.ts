// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { LEGACY_INTERVAL_KEY, legacyRefreshInterval } from "./interval";

describe("legacy refresh interval", () => {
  it.each([
    ["3600", 3600],
    ["60", 60],
    ["604800", 604800],
    ["59", null],
    ["604801", null],
    [" 3600 ", null],
    ["3600\n", null],
    ["+3600", null],
    ["3600.0", null],
    ["1e4", null],
    ["", null],
    [null, null],
  ])("counts %j as %j", (stored, seconds) => {
    if (stored === null) localStorage.removeItem(LEGACY_INTERVAL_KEY);
    else localStorage.setItem(LEGACY_INTERVAL_KEY, stored);
    expect(legacyRefreshInterval()).toBe(seconds);
  });
});
