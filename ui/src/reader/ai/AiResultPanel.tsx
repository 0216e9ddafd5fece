import { useLayoutEffect, useRef, useState } from "react";
import { Languages, Minus, Sparkles, X } from "lucide-react";
import { SAME_LANGUAGE } from "../../api/streams";
import { StreamText } from "../../controls/StreamText";
import { useTexts } from "../../i18n";
import type { useArticleAi } from "./useArticleAi";

/** The summary or translation above the article's body, or the round button it is minimised to. */
export function AiResultPanel({ id, ai, width }: { id: number; ai: ReturnType<typeof useArticleAi>; width: number | null }) {
  const t = useTexts();
  const text = useRef<HTMLDivElement>(null);
  const [tall, setTall] = useState(false);
  const { panel, entry, expanded } = ai;
  const joined = panel ? panel.chunks.join("") : "";
  // The Expand link is offered when the whole text is taller than seven of its lines.
  useLayoutEffect(() => {
    const el = text.current;
    if (!el) return setTall(false);
    const line = parseFloat(getComputedStyle(el).lineHeight);
    setTall(line > 0 && el.scrollHeight / line > 7);
  }, [joined, expanded, id, panel?.error, width]);

  if (panel) {
    return (
      <div data-state={ai.open ? ai.state : "closed"} className="selection-fade mb-6 rounded-2xl border border-line bg-canvas p-4 text-left font-ui text-sm">
        <div className="mb-2 flex items-center gap-2 text-xs font-semibold text-muted">
          {panel.kind === "summary" ? <Sparkles size={14} className="text-accent" /> : <Languages size={14} className="text-accent" />}
          <span className="flex-1">{panel.kind === "summary" ? t.reader.aiResultSummary : `${t.reader.aiResultTranslation} · ${panel.lang}`}</span>
          {!panel.busy ? (
            <>
              <button type="button" className="rounded p-1 hover:bg-accent-soft hover:text-accent" aria-label={t.reader.aiMinimize} title={t.reader.aiMinimize} onClick={() => ai.minimize(id)}>
                <Minus size={13} />
              </button>
              <button type="button" className="rounded p-1 hover:bg-accent-soft hover:text-accent" aria-label={t.reader.aiDismiss} title={t.reader.aiDismiss} onClick={() => ai.dismiss(id)}>
                <X size={13} />
              </button>
            </>
          ) : null}
        </div>
        {panel.error ? (
          <p className="text-accent [overflow-wrap:anywhere]">{panel.error}</p>
        ) : joined.includes(SAME_LANGUAGE) ? (
          <p className="text-muted">{t.reader.sameLanguage}</p>
        ) : panel.chunks.length ? (
          <>
            <div ref={text} className={`whitespace-pre-wrap leading-relaxed ${expanded ? "" : "line-clamp-7"}`}>
              <StreamText pieces={panel.chunks} />
            </div>
            {tall ? (
              <button type="button" className="mt-1 text-xs font-medium text-accent" onClick={() => ai.setExpanded(!expanded)}>
                {expanded ? t.reader.collapseText : t.reader.expandText}
              </button>
            ) : null}
          </>
        ) : (
          <p className="animate-pulse text-muted">{t.reader.aiWorking}</p>
        )}
      </div>
    );
  }
  if (!entry) return null;
  return (
    <button type="button" className="ai-ball mb-4 flex items-center justify-center rounded-full bg-accent text-white" style={{ width: 36, height: 36 }} aria-label={t.reader.aiRestore} title={t.reader.aiRestore} onClick={() => ai.restore(id)}>
      <Sparkles size={16} />
    </button>
  );
}
