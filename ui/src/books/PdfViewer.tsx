import { useEffect, useRef, useState } from "react";
import type { PDFDocumentProxy, PDFPageProxy, RenderTask } from "pdfjs-dist";
import { Loader2, ZoomIn, ZoomOut } from "lucide-react";
import { useTexts } from "../i18n";
import { uiScale } from "../prefs/appearance";
import { openPdf } from "./pdfjs";
import { availableWidth, currentPage, frameSize, nearView, pageScale, zoomIn, zoomOut } from "./pdfLayout";
import { errorText } from "../api/bridge";

/** Loads the document of the address; an answer for an address no longer current is dropped. */
function usePdfDocument(url: string) {
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [baseWidth, setBaseWidth] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    let close: (() => void) | null = null;
    setDoc(null);
    setBaseWidth(null);
    setError(null);
    openPdf(url)
      .then(async (opened) => {
        if (!live) return opened.close();
        close = opened.close;
        const first = await opened.doc.getPage(1);
        if (!live) return;
        setBaseWidth(first.getViewport({ scale: 1 }).width);
        setDoc(opened.doc);
      })
      .catch((err) => live && setError(errorText(err)));
    return () => {
      live = false;
      close?.();
    };
  }, [url]);
  return { doc, baseWidth, error };
}

/** The client width of the scrolling area, measured again on every resize. */
function useClientWidth(ref: React.RefObject<HTMLElement>) {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth(el.clientWidth);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return width;
}

export function PdfViewer({ url }: { url: string }) {
  const t = useTexts();
  const { doc, baseWidth, error } = usePdfDocument(url);
  const area = useRef<HTMLDivElement>(null);
  const clientWidth = useClientWidth(area);
  const [zoom, setZoom] = useState(1);
  const [page, setPage] = useState(1);
  const [view, setView] = useState({ top: 0, bottom: 0 });
  const scale = pageScale(availableWidth(clientWidth), baseWidth, zoom);

  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onScroll = () => {
      const frames = [...el.querySelectorAll<HTMLElement>("[data-pdf-page]")];
      const top = el.getBoundingClientRect().top - el.scrollTop;
      setPage(currentPage(frames.map((f) => f.getBoundingClientRect().bottom - top), el.scrollTop, el.clientHeight));
      setView({ top: el.scrollTop, bottom: el.scrollTop + el.clientHeight });
    };
    // Measured again for a new scale too: zooming moves pages into view without any scrolling.
    onScroll();
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [doc, clientWidth, scale]);

  if (error) {
    return (
      <div className="flex h-full items-center justify-center p-6 text-sm text-accent [overflow-wrap:anywhere]">
        {t.reader.pdfError}: {error}
      </div>
    );
  }
  const tool = "flex h-8 min-w-8 items-center justify-center rounded-lg px-1.5 text-muted hover:bg-accent-soft hover:text-accent";
  return (
    <div className="flex h-full min-h-0 flex-col">
      {doc ? (
        <div className="flex h-11 shrink-0 items-center gap-1 border-b border-line px-3 text-sm">
          <span className="flex-1 tabular-nums text-muted">{t.reader.pdfPage(page, doc.numPages)}</span>
          <button type="button" className={tool} title={t.reader.pdfZoomOut} aria-label={t.reader.pdfZoomOut} onClick={() => setZoom(zoomOut)}>
            <ZoomOut size={16} />
          </button>
          <button type="button" className={`${tool} text-xs font-semibold tabular-nums`} title={t.reader.pdfFitWidth} aria-label={t.reader.pdfFitWidth} onClick={() => setZoom(1)}>
            1:1
          </button>
          <button type="button" className={tool} title={t.reader.pdfZoomIn} aria-label={t.reader.pdfZoomIn} onClick={() => setZoom(zoomIn)}>
            <ZoomIn size={16} />
          </button>
        </div>
      ) : null}
      {/* Positioned, so that the frames' offsets count from the top of the scrolled content. */}
      <div ref={area} className="pdf-area relative min-h-0 flex-1 overflow-auto bg-canvas px-6 py-6">
        {doc ? (
          // As wide as the widest frame, so that a page zoomed past the area can be scrolled to its left edge too.
          <div className="flex w-max min-w-full flex-col items-center gap-4">
            {Array.from({ length: doc.numPages }, (_, i) => (
              <PdfPageFrame key={i} doc={doc} number={i + 1} scale={scale} available={availableWidth(clientWidth)} room={clientWidth - 48} zoom={zoom} view={view} />
            ))}
          </div>
        ) : (
          <div className="flex h-full items-center justify-center gap-2 text-sm text-muted">
            <Loader2 size={16} className="animate-spin" /> {t.reader.pdfLoading}
          </div>
        )}
      </div>
    </div>
  );
}

function PdfPageFrame(p: { doc: PDFDocumentProxy; number: number; scale: number; available: number; room: number; zoom: number; view: { top: number; bottom: number } }) {
  const frame = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [page, setPage] = useState<PDFPageProxy | null>(null);
  const [wanted, setWanted] = useState(false);

  useEffect(() => {
    let live = true;
    p.doc.getPage(p.number).then((pg) => live && setPage(pg)).catch(() => {});
    return () => {
      live = false;
    };
  }, [p.doc, p.number]);

  // Once near the visible part a frame stays rendered.
  useEffect(() => {
    if (wanted || !frame.current) return;
    const el = frame.current;
    if (nearView(el.offsetTop, el.offsetTop + el.offsetHeight, p.view.top, p.view.bottom)) setWanted(true);
  }, [p.view, wanted, page]);

  useEffect(() => {
    if (!wanted || !page || !canvas.current) return;
    const ratio = p.scale * (window.devicePixelRatio || 1) * uiScale();
    const vp = page.getViewport({ scale: ratio });
    const c = canvas.current;
    c.width = Math.floor(vp.width);
    c.height = Math.floor(vp.height);
    const ctx = c.getContext("2d");
    if (!ctx) return;
    let task: RenderTask | null = page.render({ canvasContext: ctx, viewport: vp, background: "#ffffff" });
    task.promise.catch(() => {}).finally(() => (task = null));
    return () => task?.cancel();
  }, [wanted, page, p.scale]);

  const natural = page ? page.getViewport({ scale: p.scale }) : null;
  const size = natural ? frameSize(natural, p.available, p.room, p.zoom) : { width: undefined, height: 800 };
  return (
    <div ref={frame} data-pdf-page={p.number} className="page-shadow shrink-0 bg-white" style={size}>
      {wanted ? <canvas ref={canvas} className="block h-full w-full" /> : null}
    </div>
  );
}
