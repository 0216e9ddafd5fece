// Colour arithmetic of the colour picker: "#rrggbb" texts and hue, saturation and value.

export interface Hsv {
  h: number;
  s: number;
  v: number;
}

const FALLBACK: [number, number, number] = [224, 82, 14];

/** "#" (optional) and six hexadecimal digits, normalised to lower case with "#"; none otherwise. */
export function normaliseHex(text: string): string | null {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(text.trim());
  return m ? `#${m[1].toLowerCase()}` : null;
}

function rgbOf(hex: string): [number, number, number] {
  const n = normaliseHex(hex);
  if (!n) return FALLBACK;
  return [1, 3, 5].map((i) => parseInt(n.slice(i, i + 2), 16)) as [number, number, number];
}

export function hexToHsv(hex: string): Hsv {
  const [r, g, b] = rgbOf(hex).map((c) => c / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  let h = 0;
  if (d > 0) {
    if (max === r) h = 60 * (((g - b) / d) % 6);
    else if (max === g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  if (h < 0) h += 360;
  return { h, s: max === 0 ? 0 : d / max, v: max };
}

export function hsvToHex({ h, s, v }: Hsv): string {
  const c = v * s;
  const hp = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  const [r, g, b] =
    hp < 1 ? [c, x, 0] : hp < 2 ? [x, c, 0] : hp < 3 ? [0, c, x] : hp < 4 ? [0, x, c] : hp < 5 ? [x, 0, c] : [c, 0, x];
  const m = v - c;
  const byte = (u: number) => Math.min(255, Math.max(0, Math.round((u + m) * 255))).toString(16).padStart(2, "0");
  return `#${byte(r)}${byte(g)}${byte(b)}`;
}
