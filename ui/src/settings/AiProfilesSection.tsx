import { useState } from "react";
import { Plus, Trash2 } from "lucide-react";
import type { AiProtocol, PublicProfile } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { useTexts } from "../i18n";
import { assignmentOptions, splitChoice } from "./aiChoices";
import { SectionHeading } from "./frame";
import type { useAiProfiles } from "./useAiProfiles";
import { confirmAction } from "../controls/Confirm";

export const PROTOCOLS: AiProtocol[] = ["openai-chat", "openai-responses", "anthropic", "gemini"];
export const FEATURES = ["summarize", "translate", "selection_translate", "interpret", "classify"] as const;
const HINTS: Record<string, string> = {
  "openai-chat": "https://api.openai.com/v1",
  "openai-responses": "https://api.openai.com/v1",
  anthropic: "https://api.anthropic.com",
  gemini: "https://generativelanguage.googleapis.com",
};
export const baseUrlHint = (protocol: string) => HINTS[protocol] ?? "https://…";

export const field = "h-8 w-full min-w-0 rounded-lg border border-line bg-panel px-2.5 outline-none focus:border-accent disabled:opacity-60";
export const primaryBtn = "flex h-8 items-center gap-1 rounded-lg bg-accent px-3 font-medium text-white disabled:opacity-50";
export const plainBtn = "flex h-8 items-center gap-1 rounded-lg border border-line px-3 hover:bg-accent-soft disabled:opacity-50";

type Profiles = ReturnType<typeof useAiProfiles>;

export function AiProfilesSection({ ai }: { ai: Profiles }) {
  const t = useTexts();
  const x = t.settings.ai;
  const [adding, setAdding] = useState(false);
  const [draft, setDraft] = useState({ name: "", protocol: "openai-chat" as AiProtocol, baseUrl: "", key: "" });
  const [editing, setEditing] = useState<{ id: number; name: string; baseUrl: string; key: string; clear: boolean } | null>(null);

  return (
    <div>
      {ai.profiles.length === 0 && !adding ? <p className="mb-3 text-muted">{x.profilesEmpty}</p> : null}
      <div className="flex flex-col gap-2">
        {ai.profiles.map((p) =>
          editing?.id === p.id ? (
            <div key={p.id} className="flex flex-col gap-2 rounded-xl border border-accent/50 bg-canvas p-3">
              <input className={field} value={editing.name} placeholder={x.namePlaceholder} aria-label={x.namePlaceholder} onChange={(e) => setEditing({ ...editing, name: e.target.value })} />
              <input className={`${field} font-mono text-xs`} spellCheck={false} value={editing.baseUrl} placeholder={baseUrlHint(p.protocol)} aria-label={x.baseUrl} onChange={(e) => setEditing({ ...editing, baseUrl: e.target.value })} />
              <input className={field} type="password" autoComplete="new-password" value={editing.key} placeholder={x.keepSavedKey} aria-label={x.apiKey} onChange={(e) => setEditing({ ...editing, key: e.target.value })} />
              {p.protocol.startsWith("openai") ? <p className="text-xs text-muted">{x.baseUrlHint}</p> : null}
              <label className="flex items-center gap-2 text-xs">
                <input type="checkbox" className="accent-[var(--accent)]" checked={editing.clear} onChange={(e) => setEditing({ ...editing, clear: e.target.checked })} />
                {x.clearSavedKey}
              </label>
              <div className="flex gap-2">
                <button type="button" className={primaryBtn} onClick={async () => (await ai.update(p.id, editing.name, editing.baseUrl, editing.key, editing.clear)) && setEditing(null)}>
                  {x.save}
                </button>
                <button type="button" className={plainBtn} onClick={() => setEditing(null)}>{x.cancel}</button>
              </div>
            </div>
          ) : (
            <ProfileCard key={p.id} profile={p} ai={ai} onEdit={() => setEditing({ id: p.id, name: p.name, baseUrl: p.base_url, key: "", clear: false })} />
          ),
        )}
      </div>
      {adding ? (
        <div className="mt-2 flex flex-col gap-2 rounded-xl border border-line bg-canvas p-3">
          <input className={field} value={draft.name} placeholder={x.namePlaceholder} aria-label={x.namePlaceholder} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
          <Dropdown ariaLabel={x.provider} value={draft.protocol} onChange={(v) => setDraft({ ...draft, protocol: v as AiProtocol, baseUrl: "" })} options={PROTOCOLS.map((p) => ({ value: p, label: x.providers[p] }))} />
          <input className={`${field} font-mono text-xs`} spellCheck={false} value={draft.baseUrl} placeholder={baseUrlHint(draft.protocol)} aria-label={x.baseUrl} onChange={(e) => setDraft({ ...draft, baseUrl: e.target.value })} />
          <input className={field} type="password" autoComplete="new-password" value={draft.key} placeholder={x.apiKeyPlaceholder} aria-label={x.apiKey} onChange={(e) => setDraft({ ...draft, key: e.target.value })} />
          {draft.protocol.startsWith("openai") ? <p className="text-xs text-muted">{x.baseUrlHint}</p> : null}
          <div className="flex gap-2">
            <button
              type="button"
              className={primaryBtn}
              onClick={async () => {
                if (!(await ai.add(draft.name, draft.protocol, draft.baseUrl, draft.key))) return;
                setAdding(false);
                setDraft({ name: "", protocol: "openai-chat", baseUrl: "", key: "" });
              }}
            >
              {x.save}
            </button>
            <button type="button" className={plainBtn} onClick={() => setAdding(false)}>{x.cancel}</button>
          </div>
        </div>
      ) : (
        <button type="button" className={`${plainBtn} mt-2`} onClick={() => setAdding(true)}>
          <Plus size={14} /> {x.addApi}
        </button>
      )}
      <div className="mt-2">
        <SectionHeading>{x.assignSection}</SectionHeading>
      </div>
      <div className="flex flex-col gap-1.5">
        {FEATURES.map((f) => (
          <div key={f} className="flex items-center gap-3">
            <span className="w-36 shrink-0">{x.featureNames[f]}</span>
            <Dropdown
              className="min-w-0 flex-1"
              ariaLabel={x.featureNames[f]}
              placeholder={x.assignEmpty}
              value={ai.assignments[f] ?? ""}
              options={assignmentOptions(ai.profiles)}
              onChange={(v) => {
                const c = splitChoice(v);
                if (c) void ai.assign(f, c.profileId, c.model, v, x.assignSaved);
              }}
            />
          </div>
        ))}
      </div>
    </div>
  );
}

function ProfileCard({ profile: p, ai, onEdit }: { profile: PublicProfile; ai: Profiles; onEdit: () => void }) {
  const t = useTexts();
  const x = t.settings.ai;
  const busy = ai.busyId === p.id;
  const message = ai.messages[p.id];
  const testModel = ai.testModels[p.id] || p.models[0] || "";
  const protocolLabel = (x.providers as Record<string, string>)[p.protocol] ?? p.protocol;
  return (
    <div className="rounded-xl border border-line bg-canvas p-3">
      <div className="flex items-center gap-2">
        <span className="min-w-[3.5rem] truncate font-bold" title={p.name}>{p.name}</span>
        {/* With Fetch models in the header the protocol badge gives way first, so that the name stays readable. */}
        <span className="min-w-0 shrink-[3] truncate whitespace-nowrap rounded-md bg-accent-soft px-1.5 py-0.5 text-[10px] font-medium text-accent" title={protocolLabel}>
          {protocolLabel}
        </span>
        <span className="flex-1" />
        <button type="button" className={`${plainBtn} h-7 whitespace-nowrap px-2 text-xs`} disabled={busy} onClick={() => void ai.fetchModels(p.id)}>
          {busy ? x.fetching : x.fetchModels}
        </button>
        <button type="button" className={`${plainBtn} h-7 whitespace-nowrap px-2 text-xs`} onClick={onEdit}>{x.edit}</button>
        <button
          type="button"
          className="rounded p-1.5 text-muted hover:text-accent"
          title={x.delete}
          aria-label={x.delete}
          onClick={() => void confirmAction(x.confirmDelete(p.name), x.delete).then((yes) => { if (yes) void ai.remove(p.id); })}
        >
          <Trash2 size={14} />
        </button>
      </div>
      <div className="mt-0.5 truncate font-mono text-[11px] text-muted" title={p.base_url}>{p.base_url}</div>
      <div className="mt-2 flex items-center gap-2 text-xs">
        <span className="shrink-0 text-muted">{x.testModel}</span>
        {p.models.length ? (
          <Dropdown className="min-w-0 flex-1" mono ariaLabel={x.testModel} value={testModel} onChange={(v) => ai.setTestModel(p.id, v)} options={p.models.map((m) => ({ value: m, label: m }))} />
        ) : (
          <span className="min-w-0 flex-1 text-muted">{x.needModelsFirst}</span>
        )}
        <button type="button" className={`${plainBtn} h-7 whitespace-nowrap px-2`} disabled={busy || !p.models.length} onClick={() => void ai.test(p)}>
          {busy ? x.testing : x.test}
        </button>
      </div>
      {message ? (
        <p role={message === x.testOk ? "status" : "alert"} className={`mt-2 select-text whitespace-pre-wrap text-xs [overflow-wrap:anywhere] ${message === x.testOk ? "text-ink" : "text-accent"}`}>
          {message}
        </p>
      ) : null}
    </div>
  );
}
