import type { ReleaseDownload } from "../api/types";

export const PACKAGE_LIMIT = 20 * 1024 * 1024;
const SLICE = 16384;

/** The interface's own version, shown on the about page; the native side has its own. */
export const interfaceVersion = "0.2.3";

/** x.y.z+N reads as x.y.z.N. */
export function formatBuildVersion(version: string): string {
  return version.replace(/\+(\d+)$/, ".$1");
}

/** The version after a "v" label: a version that already starts with one keeps just that one. */
export function labelledVersion(version: string): string {
  const v = formatBuildVersion(version);
  return /^v/i.test(v) ? v : `v${v}`;
}

export function linuxDownloads(downloads: ReleaseDownload[] | undefined | null): ReleaseDownload[] {
  return (downloads ?? []).filter((d) => d.platform === "linux");
}

export function downloadSuffix(file: string): string {
  return file.toLowerCase().endsWith(".deb") ? " · DEB" : " · RPM";
}

export function sizeInMiB(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

/** Standard base64 of bytes, turned into text a slice at a time so no step takes the whole file. */
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += SLICE) parts.push(String.fromCharCode(...bytes.subarray(i, i + SLICE)));
  return btoa(parts.join(""));
}
