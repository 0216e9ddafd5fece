import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

// The PDF library fetches its character maps and standard fonts by address at run time; they are
// carried as interface files so that no PDF needs the network to show its text.
function pdfResources(): Plugin {
  const root = join(fileURLToPath(new URL(".", import.meta.url)), "node_modules", "pdfjs-dist");
  return {
    name: "pdf-resources",
    apply: "build",
    generateBundle() {
      for (const dir of ["cmaps", "standard_fonts"]) {
        for (const name of readdirSync(join(root, dir))) {
          this.emitFile({ type: "asset", fileName: `assets/pdfjs/${dir}/${name}`, source: readFileSync(join(root, dir, name)) });
        }
      }
    },
  };
}

// The page runs under a policy without inline scripts, so nothing may be inlined as a script;
// small assets stay files so that every font and image has an address of its own.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), pdfResources()],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "safari15",
    chunkSizeWarningLimit: 2048,
    cssCodeSplit: false,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
