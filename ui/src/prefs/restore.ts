import { ShellCommands } from "../api/native";
import { uiUpdateCommands } from "../api/groups";
import type { UiUpdateStatus } from "../api/types";
import { allKeys, isBackupKey, removeKey, writeKey } from "./storage";

let statusPromise: Promise<UiUpdateStatus> | null = null;
export function cachedUiStatus(): Promise<UiUpdateStatus> {
  if (!statusPromise) statusPromise = uiUpdateCommands.status();
  return statusPromise;
}

/** Whether the native side is of version 0.2.3 or later, which hands over restored preferences. */
export function versionSupportsRestore(version: string): boolean {
  const [major = 0, minor = 0, patch = 0] = version.split(/[.+-]/).map((x) => Number.parseInt(x, 10) || 0);
  return major > 0 || minor > 2 || (minor === 2 && patch >= 3);
}

export async function shellSupportsRestore(): Promise<boolean> {
  try {
    return versionSupportsRestore((await cachedUiStatus()).shellVersion);
  } catch {
    return false;
  }
}

/** Parses restored preferences: a JSON object whose values are all texts. */
export function parsePreferences(text: string): Record<string, string> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("Invalid interface preferences");
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error("Invalid interface preferences");
  for (const v of Object.values(value)) if (typeof v !== "string") throw new Error("Invalid interface preferences");
  return value as Record<string, string>;
}

/** Applies the preferences of a restored backup; true when the page is about to reload. */
export async function restorePendingPreferences(): Promise<boolean> {
  if (!(await shellSupportsRestore())) return false;
  const text = await ShellCommands.pendingLocalstorage();
  if (text === null || text === undefined) return false;
  const prefs = parsePreferences(text);
  for (const k of allKeys()) if (isBackupKey(k)) removeKey(k);
  for (const [k, v] of Object.entries(prefs)) if (isBackupKey(k)) writeKey(k, v);
  await ShellCommands.confirmLocalstorageRestore();
  window.location.reload();
  return true;
}
