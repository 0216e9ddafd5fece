import { useEffect, useRef, useState } from "react";
import { Plus, Trash2 } from "lucide-react";
import { NativeApi } from "../api/native";
import type { RuleAction, RuleField, RuleMatchType, RuleRow } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { useTexts, type Dict } from "../i18n";
import { errorText } from "../api/bridge";
import { Latest } from "../app/listState";

const FIELDS: RuleField[] = ["title", "content", "author", "feed", "tag"];
const MATCHES: RuleMatchType[] = ["contains", "regex", "keywords"];
const ACTIONS: RuleAction[] = ["mark_read", "star", "mute_feed", "pin"];

export function ruleText(r: Pick<RuleRow, "field" | "match_type" | "pattern" | "action">, t: Dict): string {
  const x = t.settings.rules;
  return `${x.fields[r.field] ?? r.field} · ${x.matchTypes[r.match_type] ?? r.match_type} · ${r.pattern} → ${x.actions[r.action] ?? r.action}`;
}

/** The priority typed in the add form: the number it reads as, in whole steps toward zero; 0 when empty or not a number. */
export function rulePriority(text: string): number {
  const n = text.trim() === "" ? 0 : Number(text);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

export function RulesPage({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const x = t.settings.rules;
  const [rules, setRules] = useState<RuleRow[]>([]);
  const [field, setField] = useState<RuleField>("title");
  const [match, setMatch] = useState<RuleMatchType>("contains");
  const [pattern, setPattern] = useState("");
  const [action, setAction] = useState<RuleAction>("mark_read");
  const [priority, setPriority] = useState("0");
  // Only the latest reload's list is taken: one asked before a later add or a delete may still hold rows that are
  // gone since, or lack ones added since.
  const [loads] = useState(() => new Latest());
  const loading = useRef(false);
  const load = () => {
    const ticket = loads.next();
    loading.current = true;
    return NativeApi.listRules()
      .then((r) => {
        if (!loads.isCurrent(ticket)) return;
        setRules(Array.isArray(r) ? r : []);
      })
      .catch((err) => loads.isCurrent(ticket) && console.error(err))
      .finally(() => {
        if (loads.isCurrent(ticket)) loading.current = false;
      });
  };
  // A change made while a list is still out: that list may have been read before the change, so a fresh one
  // takes its place.
  const changed = () => {
    if (loading.current) void load();
  };
  useEffect(() => {
    void load();
  }, []);
  const add = () => {
    const sent = pattern;
    NativeApi.addRule(field, match, sent.trim(), action, rulePriority(priority))
      .then(() => {
        // Empty the field only while it still holds what was sent; a pattern typed since stays.
        setPattern((now) => (now === sent ? "" : now));
        void load();
      })
      .catch((err) => notify(errorText(err)));
  };
  return (
    <div>
      {rules.length === 0 ? (
        <p className="mb-4 text-muted">{x.empty}</p>
      ) : (
        <ul className="mb-4 divide-y divide-line rounded-xl border border-line">
          {rules.map((r) => (
            <li key={r.id} className="group flex items-center gap-2.5 px-3 py-2" title={ruleText(r, t)}>
              <input
                type="checkbox"
                checked={r.enabled}
                title={x.enabled}
                aria-label={x.enabled}
                className="accent-[var(--accent)]"
                onChange={(e) => {
                  const on = e.target.checked;
                  NativeApi.setRuleEnabled(r.id, on)
                    .then(() => {
                      setRules((list) => list.map((y) => (y.id === r.id ? { ...y, enabled: on } : y)));
                      changed();
                    })
                    .catch((err) => notify(errorText(err)));
                }}
              />
              <span className={`min-w-0 flex-1 truncate ${r.enabled ? "" : "text-muted line-through"}`}>
                {x.fields[r.field] ?? r.field} · {x.matchTypes[r.match_type] ?? r.match_type} · <span className="font-mono">{r.pattern}</span> →{" "}
                {x.actions[r.action] ?? r.action}
                {r.priority !== 0 ? ` (p${r.priority})` : ""}
              </span>
              <button
                type="button"
                title={x.delete}
                aria-label={x.delete}
                className="touch-force-show rounded p-1 text-muted opacity-0 hover:text-accent group-hover:opacity-100 focus:opacity-100"
                onClick={() =>
                  NativeApi.deleteRule(r.id)
                    .then(() => {
                      setRules((list) => list.filter((y) => y.id !== r.id));
                      changed();
                    })
                    .catch((err) => notify(errorText(err)))
                }
              >
                <Trash2 size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex flex-col gap-2 rounded-xl border border-line bg-canvas p-3">
        <div className="flex items-center gap-2">
          <Dropdown className="flex-1" ariaLabel={x.section} value={action} onChange={(v) => setAction(v as RuleAction)} options={ACTIONS.map((a) => ({ value: a, label: x.actions[a] }))} />
          <span className="text-xs text-muted">{x.priority}</span>
          <input type="number" value={priority} onChange={(e) => setPriority(e.target.value)} aria-label={x.priority} className="h-8 w-16 rounded-lg border border-line bg-panel px-2 text-right tabular-nums outline-none focus:border-accent" />
        </div>
        <div className="flex gap-2">
          <Dropdown className="flex-1" ariaLabel={x.section} value={field} onChange={(v) => setField(v as RuleField)} options={FIELDS.map((f) => ({ value: f, label: x.fields[f] }))} />
          <Dropdown className="flex-1" ariaLabel={x.section} value={match} onChange={(v) => setMatch(v as RuleMatchType)} options={MATCHES.map((m) => ({ value: m, label: x.matchTypes[m] }))} />
        </div>
        <div className="flex gap-2">
          <input
            value={pattern}
            onChange={(e) => setPattern(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && pattern.trim() && add()}
            placeholder={x.patternPlaceholder}
            aria-label={x.patternPlaceholder}
            className="h-8 min-w-0 flex-1 rounded-lg border border-line bg-panel px-2.5 outline-none focus:border-accent"
          />
          <button type="button" disabled={!pattern.trim()} onClick={add} className="flex h-8 items-center gap-1 rounded-lg bg-accent px-3 font-medium text-white disabled:opacity-50">
            <Plus size={14} /> {x.add}
          </button>
        </div>
      </div>
    </div>
  );
}
