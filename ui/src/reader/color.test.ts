import { describe, expect, it } from "vitest";
import { hexToHsv, hsvToHex, normaliseHex } from "./color";

describe("colour picker arithmetic", () => {
  it.each([
    ["F5C518", "#f5c518"],
    ["#7EDE86", "#7ede86"],
    [" #6ec3ff ", "#6ec3ff"],
    ["#abc", null],
    ["#12345g", null],
    ["", null],
  ])("reads %j as %j", (text, want) => expect(normaliseHex(text)).toBe(want));

  it("round-trips the palette and the corners of the colour space", () => {
    for (const hex of ["#f5c518", "#7ede86", "#6ec3ff", "#ff9db0", "#d3a6ff", "#000000", "#ffffff", "#ff0000", "#00ff00", "#0000ff", "#ff00ff"])
      expect(hsvToHex(hexToHsv(hex))).toBe(hex);
  });

  it("gives hue, saturation and value on their own scales", () => {
    expect(hexToHsv("#ff0000")).toEqual({ h: 0, s: 1, v: 1 });
    expect(hexToHsv("#0000ff").h).toBeCloseTo(240);
    expect(hexToHsv("#ff00ff").h).toBeCloseTo(300);
    expect(hsvToHex({ h: 360, s: 1, v: 1 })).toBe("#ff0000");
  });

  it("counts an unreadable value as the fallback orange", () => {
    expect(hsvToHex(hexToHsv("not a colour"))).toBe("#e0520e");
  });
});
