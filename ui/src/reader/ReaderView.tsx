import { useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  ArrowLeft, BookOpenText, Check, ChevronDown, ExternalLink, FileDown, Languages, Maximize, Minimize, Sparkles, Star, Type, Volume2, Circle, CircleDot,
} from "lucide-react";
import { NativeApi } from "../api/native";
import { openUrl } from "../api/shell";
import { bookPdfUrl } from "../api/urls";
import { PdfViewer } from "../books/PdfViewer";
import { PagedChapterView } from "./PagedChapterView";
import { GUTTERS } from "./paging";
import type { ArticleView, Mark, ParseMode } from "../api/types";
import { Logo } from "../brand/Logo";
import { Dropdown } from "../controls/Dropdown";
import { ModalFrame, OverlayPortal } from "../controls/Overlay";
import { currentLanguage, useTexts } from "../i18n";
import type { Theme } from "../prefs/theme";
import type { ReadingSettings } from "../prefs/reading";
import { formatFullDate } from "../prefs/time";
import { enhanceArticleBody } from "./enhance";
import { frameUrl, inPageFragment, linkAction } from "./links";
import { ReadingTypographyDialog } from "./TypographyDialog";
import { useInert } from "../controls/inert";
import { ImageViewer } from "./ImageViewer";
import { FeedIcon } from "../sidebar/rows";
import { anchorFromRange, clearMarks, paintMarks, penPalette, readPen, savePen, type MarkAnchor, type PenSettings } from "./marks";
import { MarkPopup } from "./MarkPopup";
import { ColorPicker } from "./ColorPicker";
import { SelectionTools } from "./ai/SelectionTools";
import { InterpretWindow } from "./ai/InterpretWindow";
import { AiResultPanel } from "./ai/AiResultPanel";
import { articleRow, useArticleAi } from "./ai/useArticleAi";
import { useAnswers } from "../controls/answers";
import { targetLanguages, type TargetLang } from "./languages";
import { speechEngine } from "../speech/engine";
import { SpeechControls } from "../speech/SpeechControls";
import { Highlighter } from "lucide-react";
import { useDismissOnOutsidePointer, useEscape, useHeld } from "../controls/presence";
import { uiScale } from "../prefs/appearance";
import { ContextMenu } from "../controls/ContextMenu";
import { exportNotes } from "../backup/backup";
import { errorText } from "../api/bridge";

const WIDTHS = ["72rem", "62rem", "52rem", "44rem", "36rem"];

export interface ReaderProps {
  article: ArticleView | null;
  loading: boolean;
  error: string | null;
  canAi: boolean;
  zen: boolean;
  onToggleZen: () => void;
  onZenPeekChange: (v: boolean) => void;
  onToggleStar: (a: ArticleView) => void;
  onToggleRead: (a: ArticleView) => void;
  onNextChapter: () => boolean;
  onPrevChapter: () => boolean;
  pagedStartAtEnd: boolean;
  onBackPage?: () => void;
  notify: (t: string) => void;
  reading: ReadingSettings;
  onReadingChange: (r: ReadingSettings) => void;
  feedIcon: string | null;
  feedParseMode: ParseMode | null;
  theme: Theme;
  layout: "pages" | "panes2" | "panes3";
}

export function ReaderView(p: ReaderProps) {
  const t = useTexts();
  const a = p.article;
  const pane = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  const [typo, setTypo] = useState(false);
  const [aiRow, setAiRow] = useState(false);
  const aiRowRef = useInert<HTMLDivElement>(!aiRow);
  const [lang, setLang] = useState<TargetLang>(currentLanguage() === "zh" ? "zh" : "en");
  const [confirmLink, setConfirmLink] = useState<string | null>(null);
  // The card keeps showing its address while it fades out.
  const shownLink = useHeld(confirmLink) ?? "";
  const [viewer, setViewer] = useState<string | null>(null);
  const [toolbarHidden, setToolbarHidden] = useState(false);
  const lastScroll = useRef(0);
  const [marks, setMarks] = useState<Mark[]>([]);
  const [pen, setPen] = useState<PenSettings>(readPen);
  const [penAt, setPenAt] = useState<{ left: number; top: number } | null>(null);
  const penRef = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePointer(penAt !== null, penRef, () => setPenAt(null));
  useEscape(penAt !== null, () => setPenAt(null));
  const articleEl = useRef<HTMLElement>(null);
  const [interpretAt, setInterpretAt] = useState<{ x: number; y: number; serial: number } | null>(null);
  const [popup, setPopup] = useState<{ mark?: Mark; draft?: { quote: string }; anchor: MarkAnchor | null; at: { x: number; y: number } } | null>(null);
  const [notesAt, setNotesAt] = useState<{ x: number; y: number } | null>(null);
  const [exporting, setExporting] = useState(false);
  const zenClicked = useRef(false);

  useLayoutEffect(() => {
    const el = pane.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const articleId = a?.id ?? null;
  const markAnswers = useAnswers(articleId);
  const ai = useArticleAi(articleId, a ? articleRow(a) : null);
  useEffect(() => {
    speechEngine.stop();
  }, [articleId]);
  // An article opened from the list takes the keyboard, so that Page Down and Space scroll it rather than the
  // list; typing in a field keeps its focus. The panes stay where they are.
  useEffect(() => {
    const box = scroller.current;
    if (articleId === null || !box) return;
    const active = document.activeElement as HTMLElement | null;
    if (active && active !== document.body && (active.matches("input, textarea, select") || active.isContentEditable)) return;
    box.focus({ preventScroll: true });
  }, [articleId]);
  useEffect(() => () => speechEngine.stop(), []);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setConfirmLink(null);
    setToolbarHidden(false);
  }, [articleId]);

  // Turning hide-on-scroll off brings a hidden toolbar back at once.
  useEffect(() => {
    if (!p.reading.hideToolbarOnScroll) setToolbarHidden(false);
  }, [p.reading.hideToolbarOnScroll]);

  // A list asked for an article that is no longer on screen (a mark saved while the reader moved on) is
  // dropped, so no article ever shows, or lets one edit, another's marks.
  const reloadMarks = (id: number) => {
    const fresh = markAnswers.ask(id);
    NativeApi.listMarks(id)
      .then((list) => fresh() && setMarks(Array.isArray(list) ? list : []))
      .catch(() => {});
  };
  useEffect(() => {
    setMarks([]);
    setPopup(null);
    setPenAt(null);
    setNotesAt(null);
    if (articleId !== null) reloadMarks(articleId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [articleId]);

  const isWeb = p.feedParseMode === "web";
  const webUrl = isWeb ? frameUrl(a?.link) : null;
  const pdf = a ? bookPdfUrl(a.link) : null;
  const isBookChapter = !!a && a.link.startsWith("ebook://");

  useEffect(() => {
    if (!body.current || !a || p.loading) return;
    const root = body.current;
    let current = true;
    // Enhancement runs when the body is rebuilt; marks are painted again after it, and whenever they change. Marks
    // are anchored in the finished body, so when code or maths wait for their part to load, they wait too.
    const done = enhanceArticleBody(root, { copy: t.reader.selTools.copy });
    if (!done) paintMarks(root, marks);
    else void done.then(() => current && root.isConnected && paintMarks(root, marks));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [a?.id, a?.sanitized_html, p.loading, webUrl, marks]);

  const selectionAnchor = (): { anchor: MarkAnchor; rect: DOMRect } | null => {
    const selection = window.getSelection();
    const root = body.current;
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed || !root) return null;
    const range = selection.getRangeAt(0);
    if (!root.contains(range.commonAncestorContainer)) return null;
    const rect = range.getBoundingClientRect();
    // Anchors refer to the body without painted marks; the live range follows the unwrapping.
    clearMarks(root);
    const anchor = anchorFromRange(root, range);
    paintMarks(root, marks);
    return anchor && anchor.quote.trim() ? { anchor, rect } : null;
  };
  const addMark = async (kind: "highlight" | "note", anchor: MarkAnchor, note: string): Promise<boolean> => {
    if (!a) return false;
    try {
      await NativeApi.addMark({
        article_id: a.id, kind, color: pen.color, style: pen.style, note,
        start_path: anchor.startPath, start_offset: anchor.startOffset, end_path: anchor.endPath, end_offset: anchor.endOffset, quote: anchor.quote,
      });
      reloadMarks(a.id);
      return true;
    } catch (err) {
      p.notify(errorText(err));
      return false;
    }
  };

  const runExport = (format: "md" | "html") => {
    if (!a) return;
    setNotesAt(null);
    setExporting(true);
    exportNotes("article", a.id, format)
      .then((r) => r && p.notify(t.settings.export.notesDone(r.files, r.marks)))
      .catch((err) => p.notify(errorText(err)))
      .finally(() => setExporting(false));
  };

  const runAi = (kind: "summary" | "translation") => {
    if (a) ai.run(a.id, kind, t.reader.translateTo[lang]);
  };

  // Only the article's own scroller moves: scrolling the target into view would also shift the panes' track.
  const scrollToAnchor = (name: string) => {
    const box = scroller.current;
    const target = articleEl.current?.querySelector(`[data-qm-anchor="${CSS.escape(name)}"]`);
    if (!box || !target) return;
    const offset = (target.getBoundingClientRect().top - box.getBoundingClientRect().top) / uiScale();
    box.scrollTo({ top: Math.max(0, box.scrollTop + offset - 16), behavior: "smooth" });
  };

  const onArticleClick = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    const markEl = target.closest<HTMLElement>(".qm-mark[data-mark-id], .qm-note-mark[data-mark-id]");
    if (markEl) {
      const m = marks.find((x) => String(x.id) === markEl.dataset.markId);
      if (m) {
        const r = markEl.getBoundingClientRect();
        setPopup({ mark: m, anchor: null, at: { x: r.left + r.width / 2, y: r.bottom } });
        return;
      }
    }
    const img = target.closest("img");
    if (img && body.current?.contains(img) && img.getAttribute("src")) {
      e.preventDefault();
      setViewer(img.getAttribute("src"));
      return;
    }
    const link = target.closest("a");
    if (!link) return;
    // No click ever navigates the page: web links and mail addresses go to the system's opener.
    e.preventDefault();
    const fragment = inPageFragment(link.getAttribute("href"), a?.link ?? "");
    if (fragment !== null) return scrollToAnchor(fragment);
    const act = linkAction(link.getAttribute("href"));
    if (act.kind !== "browser") return;
    if (p.reading.confirmExternalLink && /^https?:/i.test(act.url)) setConfirmLink(act.url);
    else openUrl(act.url).catch((err) => p.notify(errorText(err)));
  };

  const narrowAt = currentLanguage() === "zh" ? 742 : 882;
  const narrow = width === null ? p.layout !== "panes3" : width < narrowAt;
  const busy = !!ai.entry?.busy;
  const tb = "flex h-8 min-w-8 shrink-0 items-center justify-center gap-1.5 whitespace-nowrap rounded-lg px-2 text-sm text-muted transition-colors hover:bg-accent-soft hover:text-accent";

  // The interpretation window outlives an empty reader: it stays in the same place of the tree in both forms, so
  // that showing an article again neither opens it anew nor streams for that article unasked.
  const interpret = (
    <InterpretWindow anchor={interpretAt} onClose={() => setInterpretAt(null)} articleId={articleId} lang={t.reader.translateTo[lang]} scrollRef={scroller} />
  );

  if (!a) {
    return (
      <>
        <div ref={pane} className="reading-pane flex h-full flex-col bg-panel">
          {p.onBackPage ? (
            <div className="p-2">
              <button type="button" className={tb} onClick={p.onBackPage} aria-label={t.reader.backToList} title={t.reader.backToList}>
                <ArrowLeft size={16} />
              </button>
            </div>
          ) : null}
          <div className="flex flex-1 flex-col items-center justify-center gap-4 px-8 text-center">
            <Logo theme={p.theme} size={64} />
            <h2 className="text-lg font-semibold">{p.loading ? t.list.loading : p.error ? t.reader.loadFailed : t.reader.emptyTitle}</h2>
            {!p.loading ? <p className="max-w-sm text-sm text-muted [overflow-wrap:anywhere]">{p.error ?? t.reader.emptyHint}</p> : null}
          </div>
        </div>
        {interpret}
      </>
    );
  }

  const readArticle = currentLanguage() === "zh" ? "朗读本文 / 当前章节" : "Read article / current chapter";
  const aiActions = p.canAi && !pdf ? (
    <div className={`flex items-center gap-1 ${busy ? "pointer-events-none opacity-50" : ""}`}>
      <button
        type="button"
        className={tb}
        title={t.reader.interpret}
        aria-label={t.reader.interpret}
        onClick={(e) => setInterpretAt((prev) => ({ x: e.clientX, y: e.clientY, serial: (prev?.serial ?? 0) + 1 }))}
      >
        <BookOpenText size={15} />
        <span>{t.reader.interpret}</span>
      </button>
      <button type="button" className={tb} onClick={() => runAi("summary")} title={t.reader.summarize} aria-label={t.reader.summarize}>
        <Sparkles size={15} />
        <span>{t.reader.summarize}</span>
      </button>
      <button type="button" className={tb} onClick={() => runAi("translation")} title={t.reader.translate} aria-label={t.reader.translate}>
        <Languages size={15} />
        <span>{t.reader.translate}</span>
      </button>
      <Dropdown
        className="w-28 text-xs"
        ariaLabel={t.reader.translate}
        value={lang}
        onChange={(v) => setLang(v as TargetLang)}
        options={targetLanguages.map((c) => ({ value: c, label: t.reader.translateTo[c] }))}
      />
      {!isWeb ? (
        <button
          type="button"
          className={tb}
          title={readArticle}
          aria-label={readArticle}
          onClick={() => {
            speechEngine.start(body.current?.innerText ?? "");
            setAiRow(false);
          }}
        >
          <Volume2 size={15} />
          <span>{currentLanguage() === "zh" ? "朗读" : "Read aloud"}</span>
        </button>
      ) : null}
    </div>
  ) : null;
  const external = a.link && !a.link.startsWith("ebook://") ? (
    <button type="button" className={tb} onClick={() => openUrl(a.link).catch((err) => p.notify(errorText(err)))} title={t.reader.openExternal} aria-label={t.reader.openExternal}>
      <ExternalLink size={15} />
      {!narrow ? <span>{t.reader.openExternal}</span> : null}
    </button>
  ) : null;
  const zenLabel = p.zen ? t.reader.zenExit : t.reader.zenEnter;
  // The one-pane layout offers focus mode in its narrow toolbar only.
  const zenBtn = p.layout !== "pages" || narrow ? (
    <button
      type="button"
      aria-pressed={p.zen}
      className={`${tb} ${p.zen ? "text-accent" : ""}`}
      title={`${zenLabel} (F)`}
      aria-label={zenLabel}
      onMouseEnter={() => !zenClicked.current && p.onZenPeekChange(true)}
      onMouseLeave={() => {
        zenClicked.current = false;
        p.onZenPeekChange(false);
      }}
      onClick={() => {
        zenClicked.current = true;
        p.onZenPeekChange(false);
        p.onToggleZen();
      }}
    >
      {p.zen ? <Minimize size={15} /> : <Maximize size={15} />}
      {!narrow ? <span>{zenLabel}</span> : null}
    </button>
  ) : null;

  const level = Math.min(5, Math.max(1, Math.round(p.reading.marginLevel || 3)));

  const articleBlock = (paged: boolean) => (
            <article ref={articleEl} className={paged ? "" : "mx-auto px-8 pb-24 pt-8"} style={paged ? { textAlign: p.reading.align } : { maxWidth: WIDTHS[level - 1], textAlign: p.reading.align }} onClick={onArticleClick}>
              <h1 className="article-title-select mb-3 font-ui text-[1.75rem] font-bold leading-tight tracking-tight">{a.title.trim() || t.reader.untitled}</h1>
              <div className="mb-5 flex flex-wrap items-center gap-1.5 text-sm text-muted">
                {p.feedIcon ? <FeedIcon feed={{ icon: p.feedIcon, title: a.feed_title, url: "" }} size={16} /> : null}
                <span>{a.feed_title}</span>
                {a.author ? <><span>·</span><span>{a.author}</span></> : null}
                <span>·</span>
                <span>{formatFullDate(a.published_at)}</span>
              </div>
              <div className="mb-6 h-px bg-line" />
              <AiResultPanel id={a.id} ai={ai} width={width} />
              <div
                ref={body}
                key={`${a.id}:${a.sanitized_html.length}`}
                className={`article-body ${isBookChapter && p.reading.indent ? "book-body" : ""}`}
                style={{ fontSize: `${p.reading.fontSize}px`, fontWeight: p.reading.fontWeight, letterSpacing: `${p.reading.letterSpacing}em`, lineHeight: p.reading.lineHeight }}
                dangerouslySetInnerHTML={{ __html: a.sanitized_html }}
              />
            </article>
  );

  return (
    <>
      <div ref={pane} className="reading-pane relative flex h-full flex-col overflow-hidden bg-panel">
        <div className={`reader-toolbar z-10 border-b border-line bg-panel/92 backdrop-blur-sm ${toolbarHidden ? "pointer-events-none -translate-y-full opacity-0" : ""}`}>
          <div className="flex h-12 items-center gap-0.5 px-2">
            {p.onBackPage ? (
              <button type="button" className={tb} onClick={p.onBackPage} aria-label={t.reader.backToList} title={t.reader.backToList}>
                <ArrowLeft size={16} />
              </button>
            ) : null}
            <button type="button" aria-pressed={a.starred} className={`${tb} ${a.starred ? "text-accent" : ""}`} onClick={() => p.onToggleStar(a)} title={`${a.starred ? t.reader.unstar : t.reader.star} (S)`} aria-label={a.starred ? t.reader.unstar : t.reader.star}>
              <Star size={16} fill={a.starred ? "currentColor" : "none"} />
            </button>
            <button type="button" className={`${tb} ${!a.read ? "text-accent" : ""}`} onClick={() => p.onToggleRead(a)} title={`${a.read ? t.reader.markUnread : t.reader.markRead} (U)`} aria-label={a.read ? t.reader.markUnread : t.reader.markRead}>
              {a.read ? <Circle size={15} /> : <CircleDot size={15} />}
            </button>
            <button type="button" className={tb} onClick={() => setTypo(true)} title={t.reading.section} aria-label={t.reading.section}>
              <Type size={16} />
            </button>
            <button
              type="button"
              data-popover-trigger=""
              className={`${tb} ${penAt ? "text-accent" : ""}`}
              title={t.reader.highlight}
              aria-label={t.reader.highlight}
              onClick={(e) => {
                if (penAt) return setPenAt(null);
                const r = e.currentTarget.getBoundingClientRect();
                const sc = uiScale();
                setPenAt({ left: Math.max(8, Math.min((r.left + r.width / 2) / sc - 120, window.innerWidth / sc - 248)), top: r.bottom / sc + 8 });
              }}
            >
              <Highlighter size={16} style={{ color: pen.color }} />
            </button>
            <button
              type="button"
              data-popover-trigger=""
              disabled={exporting || marks.length === 0}
              className={`${tb} disabled:pointer-events-none disabled:opacity-40 ${notesAt ? "text-accent" : ""}`}
              title={marks.length ? t.settings.export.currentNotes : t.settings.export.noNotes}
              aria-label={marks.length ? t.settings.export.currentNotes : t.settings.export.noNotes}
              onClick={(e) => {
                if (notesAt) return setNotesAt(null);
                const r = e.currentTarget.getBoundingClientRect();
                const sc = uiScale();
                setNotesAt({ x: r.left + 104 * sc, y: r.bottom + 12 * sc });
              }}
            >
              <FileDown size={16} />
            </button>
            {!isWeb && !pdf ? <SpeechControls text={() => body.current?.innerText ?? ""} hideStart /> : null}
            <div className="flex-1" />
            {narrow ? (
              <button type="button" aria-expanded={aiRow} className={`${tb} ${aiRow ? "text-accent" : ""}`} onClick={() => setAiRow(!aiRow)} title={t.reader.aiActions} aria-label={t.reader.aiActions}>
                <Sparkles size={15} />
                <span>AI</span>
                <ChevronDown size={13} className={`transition-transform duration-200 ${aiRow ? "rotate-180" : ""}`} />
              </button>
            ) : (
              aiActions
            )}
            {external}
            {zenBtn}
          </div>
          {narrow ? (
            <div ref={aiRowRef} className="overflow-hidden transition-[height] duration-200" style={{ height: aiRow ? 44 : 0 }}>
              <div className="flex h-11 items-center px-2">{aiActions}</div>
            </div>
          ) : null}
        </div>
        {webUrl ? (
          <iframe key={a.id} src={webUrl} title={a.title || t.reader.untitled} sandbox="allow-scripts allow-same-origin allow-popups" className="min-h-0 flex-1 border-0 bg-white" />
        ) : pdf ? (
          <PdfViewer key={a.id} url={pdf} />
        ) : isBookChapter && p.reading.pageMode === "page" ? (
          p.loading ? (
            <p className="p-10 text-center text-sm text-muted">{t.list.loading}</p>
          ) : (
            <PagedChapterView
              key={a.id}
              gutter={GUTTERS[level - 1]}
              startAtEnd={p.pagedStartAtEnd}
              onEndReached={() => {
                if (!p.onNextChapter()) p.notify(t.reader.noNextChapter);
              }}
              onStartReached={() => {
                if (!p.onPrevChapter()) p.notify(t.reader.noPrevChapter);
              }}
            >
              {articleBlock(true)}
            </PagedChapterView>
          )
        ) : (
          <div
            ref={scroller}
            tabIndex={-1}
            className="pane-scroller relative min-h-0 flex-1 overflow-y-auto outline-none"
            onScroll={(e) => {
              if (!p.reading.hideToolbarOnScroll) return;
              const top = e.currentTarget.scrollTop;
              if (top > lastScroll.current && top > 60) setToolbarHidden(true);
              else if (top < lastScroll.current) setToolbarHidden(false);
              lastScroll.current = top;
            }}
          >
            {p.loading ? (
              <p className="p-10 text-center text-sm text-muted">{t.list.loading}</p>
            ) : (
              articleBlock(false)
            )}
          </div>
        )}
        {penAt ? (
          <OverlayPortal>
          <div ref={penRef} data-state="open" className="popover fixed z-[60] w-60 rounded-xl border border-line bg-panel p-3 text-xs shadow-xl" style={{ left: penAt.left, top: penAt.top }}>
            <div className="mb-1.5 font-semibold text-muted">{t.reader.penColor}</div>
            <div className="mb-3 flex items-center gap-1.5">
              {penPalette.map((c) => (
                <button
                  key={c}
                  type="button"
                  aria-label={c}
                  onClick={() => { const n = { ...pen, color: c }; setPen(n); savePen(n); }}
                  className={`h-6 w-6 rounded-full border border-black/10 ${pen.color === c ? "ring-2 ring-accent ring-offset-2 ring-offset-[var(--panel)]" : ""}`}
                  style={{ background: c }}
                />
              ))}
            </div>
            <div className="mb-3">
              <ColorPicker value={pen.color} onChange={(c) => { const n = { ...pen, color: c }; setPen(n); savePen(n); }} />
            </div>
            <div className="mb-1.5 font-semibold text-muted">{t.reader.penStyle}</div>
            <div className="flex gap-1">
              {(["marker", "underline", "wavy"] as const).map((st) => (
                <button key={st} type="button" aria-pressed={pen.style === st} onClick={() => { const n = { ...pen, style: st }; setPen(n); savePen(n); }} className={`h-7 flex-1 rounded-lg border ${pen.style === st ? "border-accent bg-accent-soft text-accent" : "border-line"}`}>
                  {st === "marker" ? t.reader.penMarker : st === "underline" ? t.reader.penUnderline : t.reader.penWavy}
                </button>
              ))}
            </div>
          </div>
          </OverlayPortal>
        ) : null}
        {!isWeb && !pdf ? (
          <SelectionTools
            hostRef={articleEl}
            scrollRef={scroller}
            articleId={a.id}
            lang={lang}
            notify={p.notify}
            onHighlight={() => {
              const got = selectionAnchor();
              window.getSelection()?.removeAllRanges();
              if (got) void addMark("highlight", got.anchor, "");
            }}
            onAnnotate={() => {
              const got = selectionAnchor();
              window.getSelection()?.removeAllRanges();
              if (got) setPopup({ draft: { quote: got.anchor.quote }, anchor: got.anchor, at: { x: got.rect.left + got.rect.width / 2, y: got.rect.bottom } });
            }}
          />
        ) : null}
        {popup ? (
          <MarkPopup
            key={popup.mark?.id ?? "draft"}
            mark={popup.mark}
            draft={popup.draft}
            anchor={popup.at}
            onClose={() => setPopup(null)}
            onSave={async (color, style, note) => {
              if (popup.draft && popup.anchor) return addMark("note", popup.anchor, note);
              if (!popup.mark || !a) return false;
              try {
                await NativeApi.updateMark(popup.mark.id, color, style, note);
                reloadMarks(a.id);
                return true;
              } catch (err) {
                p.notify(errorText(err));
                return false;
              }
            }}
            onDelete={
              popup.mark
                ? () => {
                    const id = popup.mark!.id;
                    const shown = markAnswers.stays();
                    NativeApi.deleteMark(id)
                      .then(() => {
                        if (!a || !shown()) return;
                        reloadMarks(a.id);
                        setPopup(null);
                      })
                      .catch((err) => p.notify(errorText(err)));
                  }
                : undefined
            }
          />
        ) : null}
        <ContextMenu
          anchor={notesAt}
          title={t.settings.export.currentNotes}
          items={[
            { key: "md", label: "Markdown", onSelect: () => runExport("md") },
            { key: "html", label: "HTML", onSelect: () => runExport("html") },
          ]}
          onClose={() => setNotesAt(null)}
        />
        <ReadingTypographyDialog open={typo} onClose={() => setTypo(false)} value={p.reading} onChange={p.onReadingChange} isBook={isBookChapter} />
        <ModalFrame open={confirmLink !== null} title={`${t.reader.openLinkTitle} ${hostOf(shownLink)}`} onClose={() => setConfirmLink(null)} closeLabel={t.settings.close}>
          <p className="mb-4 text-sm text-muted [overflow-wrap:anywhere]">{shownLink}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-lg px-3 py-1.5 text-sm hover:bg-accent-soft" onClick={() => setConfirmLink(null)}>{t.reader.openLinkCancel}</button>
            <button
              type="button"
              className="flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-white"
              onClick={() => {
                const url = confirmLink;
                setConfirmLink(null);
                if (url) openUrl(url).catch((err) => p.notify(errorText(err)));
              }}
            >
              <Check size={14} /> {t.reader.openLinkGo}
            </button>
          </div>
        </ModalFrame>
        {viewer ? <ImageViewer src={viewer} onClose={() => setViewer(null)} /> : null}
      </div>
      {interpret}
    </>
  );
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname || url;
  } catch {
    return url;
  }
}
