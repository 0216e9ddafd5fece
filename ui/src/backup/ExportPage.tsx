import { useState } from "react";
import { NativeApi } from "../api/native";
import { saveDialog } from "../api/shell";
import { Dropdown } from "../controls/Dropdown";
import { currentTexts, useTexts } from "../i18n";
import { exportNotes } from "./backup";
import { errorText } from "../api/bridge";

export function ExportPage({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const e = t.settings.export;
  const [content, setContent] = useState<"articles" | "notes">("articles");
  const [scope, setScope] = useState<"all" | "starred">("all");
  const [format, setFormat] = useState<"md" | "html">("md");
  const [busy, setBusy] = useState(false);

  const run = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const tx = currentTexts().settings.export;
      if (content === "notes") {
        const r = await exportNotes(scope, null, format);
        if (r) notify(tx.notesDone(r.files, r.marks));
      } else {
        const path = await saveDialog({ defaultPath: `tidewell-export.${format}.zip`, filters: [{ name: "Zip", extensions: ["zip"] }] });
        if (path) {
          const r = await NativeApi.exportArticles(scope, null, format, path);
          notify(tx.done(r.files));
        }
      }
    } catch (err) {
      notify(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <div className="w-44">
          <Dropdown ariaLabel={e.content} value={content} disabled={busy} onChange={(v) => setContent(v as "articles" | "notes")}
            options={[{ value: "articles", label: e.articles }, { value: "notes", label: e.notes }]} />
        </div>
        <div className="w-36">
          <Dropdown ariaLabel={e.section} value={scope} disabled={busy} onChange={(v) => setScope(v as "all" | "starred")}
            options={[{ value: "all", label: e.scopeAll }, { value: "starred", label: e.scopeStarred }]} />
        </div>
        <div className="w-32">
          <Dropdown ariaLabel={e.section} value={format} disabled={busy} onChange={(v) => setFormat(v as "md" | "html")}
            options={[{ value: "md", label: e.formatMd }, { value: "html", label: e.formatHtml }]} />
        </div>
        <button type="button" disabled={busy} onClick={() => void run()} className="flex h-9 items-center rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90 disabled:opacity-50">
          {e.button}
        </button>
      </div>
      {content === "notes" ? <p className="text-xs text-muted">{e.notesHint}</p> : null}
    </div>
  );
}
