// Local storage may be missing or refuse writes; every failure falls back to the default.

export function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* storage unavailable: the preference lasts for this run only */
  }
}

export function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    /* ignored like every storage failure */
  }
}

export function readJson(key: string): unknown {
  const text = readKey(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Keys that a backup carries and a restore replaces. */
export function isBackupKey(key: string): boolean {
  return (
    key.startsWith("tidewell-") ||
    key.startsWith("tidewell.") ||
    key.startsWith("quillmoor.") ||
    key.startsWith("quillmoor-") ||
    key === "col.sidebar" ||
    key === "col.list"
  );
}

export function allKeys(): string[] {
  try {
    const out: string[] = [];
    for (let i = 0; i < window.localStorage.length; i++) {
      const k = window.localStorage.key(i);
      if (k !== null) out.push(k);
    }
    return out;
  } catch {
    return [];
  }
}
