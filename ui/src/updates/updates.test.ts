import { describe, expect, it } from "vitest";
import { bytesToBase64, downloadSuffix, labelledVersion, linuxDownloads, sizeInMiB } from "./updates";

describe("release versions", () => {
  it.each([
    ["1.3.0+2", "v1.3.0.2"],
    ["1.2.0", "v1.2.0"],
    ["v2.0.0", "v2.0.0"],
    ["V2.0.0+7", "V2.0.0.7"],
  ])("%s shows as %s", (raw, shown) => expect(labelledVersion(raw)).toBe(shown));
});

describe("release downloads", () => {
  it("keeps the Linux files in manifest order and names their kind", () => {
    const d = (platform: string, file: string) => ({ platform, file, size: 1, sha256: "", url: `https://x/${file}` });
    const list = linuxDownloads([d("windows", "a.msi"), d("linux", "app_1.2.0_amd64.deb"), d("linux", "app-1.2.0.x86_64.rpm")]);
    expect(list.map((x) => x.file + downloadSuffix(x.file))).toEqual(["app_1.2.0_amd64.deb · DEB", "app-1.2.0.x86_64.rpm · RPM"]);
    expect(linuxDownloads(undefined)).toEqual([]);
  });
  it("gives sizes in MiB with one decimal", () => expect(sizeInMiB(3 * 1024 * 1024 + 200 * 1024)).toBe("3.2"));
});

describe("package encoding", () => {
  it("matches standard base64 across slice boundaries", () => {
    const bytes = new Uint8Array(40000).map((_, i) => (i * 31 + 7) & 255);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(bytesToBase64(new Uint8Array(0))).toBe("");
  });
});
