// Writes dist/THIRD-PARTY-NOTICES.txt: name, version, licence and licence text of every package whose code or
// fonts end up in dist. Those are the lockfile's runtime packages, and Tailwind, whose generated rules are part
// of the stylesheet although it is only needed to build.
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const BUILT_INTO_OUTPUT = new Set(["node_modules/tailwindcss"]);
const LICENCE_FILE = /^(licen[cs]e|copying|notice)(\.|-|_|$)/i;

const lock = JSON.parse(readFileSync("package-lock.json", "utf8"));
const entries = Object.entries(lock.packages)
  .filter(([path, info]) => path && (BUILT_INTO_OUTPUT.has(path) || (!info.dev && !info.optional)))
  .sort(([a], [b]) => a.localeCompare(b));

const parts = [
  "Third-party software in the Quillmoor interface\n",
  "The interface bundles the following packages. Each is listed with its version, its licence and the licence",
  "text that it ships.\n",
];
for (const [path, info] of entries) {
  const name = path.replace(/^.*node_modules\//, "");
  const texts = existsSync(path)
    ? readdirSync(path)
        .filter((file) => LICENCE_FILE.test(file))
        .sort()
        .map((file) => readFileSync(join(path, file), "utf8").trim())
    : [];
  if (texts.length === 0) throw new Error(`${name} ships no licence file; add its notice by hand`);
  parts.push("=".repeat(78), `${name} ${info.version} (${info.license ?? "see below"})`, "=".repeat(78), "");
  parts.push(texts.join("\n\n"), "");
}
// Files that the build copies as they are (pdf.js character maps and fonts) carry their own licences.
const copied = (dir) =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? copied(join(dir, e.name)) : LICENCE_FILE.test(e.name) ? [join(dir, e.name)] : [],
  );
for (const file of copied("dist").sort()) {
  parts.push("=".repeat(78), file.replace(/^dist\//, ""), "=".repeat(78), "", readFileSync(file, "utf8").trim(), "");
}
writeFileSync("dist/THIRD-PARTY-NOTICES.txt", parts.join("\n"));
console.log(`dist/THIRD-PARTY-NOTICES.txt: ${entries.length} packages`);
