import type { PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

// The character maps and standard fonts ship with the interface (see vite.config.ts), so PDFs in
// Chinese, Japanese or Korean and PDFs without embedded fonts show without a network.
const CMAPS = "/assets/pdfjs/cmaps/";
const FONTS = "/assets/pdfjs/standard_fonts/";

let library: Promise<typeof import("pdfjs-dist")> | null = null;

function pdfjs() {
  if (!library) {
    library = import("pdfjs-dist").then((lib) => {
      lib.GlobalWorkerOptions.workerSrc = workerUrl;
      return lib;
    });
  }
  return library;
}

export interface OpenedPdf {
  doc: PDFDocumentProxy;
  close: () => void;
}

export async function openPdf(url: string): Promise<OpenedPdf> {
  const lib = await pdfjs();
  const task = lib.getDocument({
    url,
    cMapUrl: CMAPS,
    cMapPacked: true,
    standardFontDataUrl: FONTS,
    // The page's policy allows no eval; the library then draws glyphs without compiled functions.
    isEvalSupported: false,
    enableXfa: false,
  });
  const doc = await task.promise;
  return { doc, close: () => void task.destroy() };
}
