import type { Theme } from "../prefs/theme";

const VARIANTS = {
  light: { tile: "#f5ecd7", ring: "#1f1b16", dot: "#a23a22" },
  dark: { tile: "#1f1b16", ring: "#f5ecd7", dot: "#d27a5c" },
};

/** The program's mark; it follows the interface theme, not the desktop's colour scheme. */
export function Logo({ theme, size = 32 }: { theme: Theme; size?: number }) {
  const c = VARIANTS[theme];
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" role="img" aria-label="Quillmoor" className="shrink-0">
      <rect width="64" height="64" rx="14" fill={c.tile} />
      {[22, 14, 6].map((r) => (
        <circle key={r} cx="32" cy="32" r={r} fill="none" stroke={c.ring} strokeWidth="3.2" />
      ))}
      <circle cx="32" cy="32" r="2.4" fill={c.dot} />
    </svg>
  );
}

export function XGlyph({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" fill="currentColor">
      <path d="M12.6 1h2.3L9.9 6.8 15.8 15h-4.6L7.6 10.1 3.4 15H1.1l5.4-6.2L.8 1h4.7l3.3 4.4L12.6 1Zm-.8 12.6h1.3L4.8 2.3H3.4l8.4 11.3Z" />
    </svg>
  );
}

export function WechatGlyph({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" fill="currentColor">
      <path d="M6 1.5C2.96 1.5.5 3.57.5 6.1c0 1.43.78 2.7 2 3.55l-.5 1.6 1.86-.95c.66.2 1.38.3 2.14.3l.33-.01A3.96 3.96 0 0 1 6.2 9.6c0-2.42 2.36-4.38 5.27-4.38h.3C11.2 3.1 8.84 1.5 6 1.5Zm-1.9 2.6a.7.7 0 1 1 0 1.4.7.7 0 0 1 0-1.4Zm3.8 0a.7.7 0 1 1 0 1.4.7.7 0 0 1 0-1.4Zm3.57 1.9C8.95 6 7 7.6 7 9.6s1.95 3.6 4.47 3.6c.56 0 1.1-.08 1.6-.23l1.43.73-.38-1.22c.93-.66 1.38-1.67 1.38-2.88C15.5 7.6 13.99 6 11.47 6Zm-1.45 1.9a.55.55 0 1 1 0 1.1.55.55 0 0 1 0-1.1Zm2.9 0a.55.55 0 1 1 0 1.1.55.55 0 0 1 0-1.1Z" />
    </svg>
  );
}
