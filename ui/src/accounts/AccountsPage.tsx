import { useEffect, useState } from "react";
import { Cloud, Pencil, RefreshCw, Trash2 } from "lucide-react";
import { accountCommands } from "../api/groups";
import { appVersion, openUrl, runningVersion } from "../api/shell";
import type { Account, AccountKind, FeedWithUnread } from "../api/types";
import { currentLanguage } from "../i18n";
import { SectionHeading } from "../settings/frame";
import { AccountForm } from "./AccountForm";
import { API_SERVICES, AccountKindLabels, CloudServiceGuides, connectInput, editEntry, guidesFootnote, newEntry, SELF_HOSTED, statusLine, type FormEntry, type Pair } from "./kinds";
import { useAccountsPanel } from "./useAccountsPanel";
import { errorText } from "../api/bridge";

const counted = (n: number, noun: string) => `${n} ${noun}${n === 1 ? "" : "s"}`;

const iconBtn = "rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent disabled:opacity-40";
const smallBtn = "h-7 shrink-0 rounded-lg border border-line px-2.5 text-xs hover:bg-accent-soft disabled:opacity-50";

/** A question asked in place before something is removed: the removing button, and one that takes it back. */
function ConfirmBox(props: {
  label: string;
  question: string;
  confirm: string;
  cancel: string;
  busy: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <div role="alertdialog" aria-label={props.label} className="mt-2 rounded-lg border border-accent/40 bg-accent-soft/40 p-2.5 text-xs">
      <p className="mb-2">{props.question}</p>
      <div className="flex gap-2">
        <button type="button" disabled={props.busy} className="h-7 rounded-lg bg-accent px-2.5 font-medium text-white disabled:opacity-50" onClick={props.onConfirm}>
          {props.confirm}
        </button>
        <button type="button" className={smallBtn} onClick={props.onCancel}>
          {props.cancel}
        </button>
      </div>
    </div>
  );
}

export function AccountsPage(props: { notify: (t: string) => void; onAccountsChanged: () => void }) {
  const zh = currentLanguage() === "zh";
  const pick = (p: Pair) => (zh ? p[0] : p[1]);
  const panel = useAccountsPanel(props.onAccountsChanged);
  const [form, setForm] = useState<FormEntry | null>(null);
  const [removing, setRemoving] = useState<number | null>(null);
  const [pending, setPending] = useState<{ id: number; url: string } | null>(null);
  const [unsub, setUnsub] = useState<{ id: number; feed: FeedWithUnread } | null>(null);
  const [version, setVersion] = useState(runningVersion);
  useEffect(() => {
    appVersion().then(setVersion).catch(() => {});
  }, []);
  const { busy } = panel;

  const submit = (entry: FormEntry) =>
    panel.act(async () => {
      const saved = await accountCommands.connect(connectInput(entry), entry.editingId);
      setForm(null);
      const report = await accountCommands.sync(saved.id);
      props.notify(zh ? `已同步 ${report.feeds} 个订阅、${report.articles} 篇文章` : `Synced ${counted(report.feeds, "feed")} and ${counted(report.articles, "article")}`);
    });
  const sync = (a: Account) =>
    panel.act(async () => {
      const report = await accountCommands.sync(a.id);
      props.notify(zh ? `同步完成：${report.articles} 篇文章` : `Sync complete: ${counted(report.articles, "article")}`);
    });

  const kindButton = (k: AccountKind) => {
    const on = form !== null && form.editingId === null && form.kind === k;
    return (
      <button
        key={k}
        type="button"
        disabled={busy}
        aria-pressed={on}
        onClick={() => setForm(newEntry(k))}
        className={`h-8 rounded-lg border px-3 text-sm disabled:opacity-50 ${on ? "border-accent bg-accent-soft text-accent" : "border-line hover:bg-accent-soft"}`}
      >
        {AccountKindLabels[k].label}
      </button>
    );
  };

  return (
    <div>
      <p className="mb-3 text-muted">
        {pick(["连接你的阅读服务，在 Quillmoor 中同步订阅、文章和阅读状态。登录信息保存在本机。", "Connect your reader service to sync feeds, articles and reading states. Credentials stay on this device."])}
      </p>
      {panel.error ? (
        <p role="alert" className="mb-3 whitespace-pre-wrap text-accent [overflow-wrap:anywhere]">{panel.error}</p>
      ) : null}
      <SectionHeading>{pick(["已连接", "Connected"])}</SectionHeading>
      {panel.accounts.length === 0 ? <p className="text-muted">{pick(["尚未连接账户。选择下方服务开始。", "No accounts connected. Choose a service below."])}</p> : null}
      <ul className="flex flex-col gap-2">
        {panel.accounts.map((a) => {
          const info = AccountKindLabels[a.kind];
          const own = panel.feeds.filter((f) => f.account_id === a.id);
          const typed = pending?.id === a.id ? pending.url : "";
          return (
            <li key={a.id} className="rounded-xl border border-line bg-canvas p-3">
              <div className="flex items-start gap-2">
                <div className="min-w-0 flex-1">
                  <div className="truncate font-semibold">{a.name}</div>
                  <div className="truncate text-xs text-muted" title={a.endpoint}>
                    {info?.label ?? a.kind} · {a.endpoint}
                  </div>
                  <div className={`mt-0.5 text-xs [overflow-wrap:anywhere] ${a.last_error ? "text-accent" : "text-muted"}`}>{statusLine(a, pick)}</div>
                </div>
                {([
                  [pick(["同步", "Sync"]), <RefreshCw key="s" size={14} className={busy ? "animate-spin" : ""} />, () => void sync(a)],
                  [pick(["编辑", "Edit"]), <Pencil key="e" size={14} />, () => { setForm(editEntry(a)); panel.setError(""); }],
                  [pick(["移除", "Remove"]), <Trash2 key="r" size={14} />, () => setRemoving(a.id)],
                ] as const).map(([label, icon, onClick]) => (
                  <button key={label} type="button" disabled={busy} className={iconBtn} title={label} aria-label={label} onClick={onClick}>
                    {icon}
                  </button>
                ))}
              </div>
              {removing === a.id ? (
                <ConfirmBox
                  label={pick(["移除账户", "Remove account"])}
                  question={pick(["将删除本机缓存的订阅、文章、批注和待上传状态。服务器数据不会被删除。", "This removes cached feeds, articles, annotations and pending changes from this device. Server data remains."])}
                  confirm={pick(["移除本机缓存", "Remove local cache"])}
                  cancel={pick(["取消", "Cancel"])}
                  busy={busy}
                  onConfirm={() =>
                    void panel.act(async () => {
                      await accountCommands.remove(a.id);
                      setRemoving(null);
                      setForm((f) => (f?.editingId === a.id ? null : f));
                    })
                  }
                  onCancel={() => setRemoving(null)}
                />
              ) : null}
              {a.kind === "fever" ? (
                <p className="mt-2 text-xs text-muted">{pick(info.hint)}</p>
              ) : (
                <details className="mt-2 text-xs">
                  <summary className="cursor-pointer text-muted">{`${pick(["管理订阅", "Manage subscriptions"])} (${own.length})`}</summary>
                  <div className="mt-2 flex gap-2">
                    <input
                      type="url"
                      aria-label={pick(["订阅地址", "Feed URL"])}
                      placeholder="https://example.com/feed.xml"
                      value={typed}
                      disabled={busy}
                      onChange={(e) => setPending({ id: a.id, url: e.target.value })}
                      className="h-7 min-w-0 flex-1 rounded-lg border border-line bg-panel px-2 outline-none focus:border-accent"
                    />
                    <button
                      type="button"
                      className={smallBtn}
                      disabled={busy || pending?.id !== a.id || !typed.trim()}
                      onClick={() =>
                        void panel.act(async () => {
                          await accountCommands.subscribe(a.id, typed.trim());
                          setPending(null);
                        })
                      }
                    >
                      {pick(["订阅", "Subscribe"])}
                    </button>
                  </div>
                  <ul className="mt-2 flex flex-col gap-1">
                    {own.map((f) => (
                      <li key={f.id} className="flex items-center gap-2">
                        <span className="min-w-0 flex-1 truncate">{f.title || f.url}</span>
                        <button type="button" className={smallBtn} disabled={busy} onClick={() => setUnsub({ id: a.id, feed: f })}>
                          {pick(["退订", "Unsubscribe"])}
                        </button>
                      </li>
                    ))}
                  </ul>
                </details>
              )}
            </li>
          );
        })}
      </ul>
      {unsub ? (
        <ConfirmBox
          label={pick(["退订", "Unsubscribe"])}
          question={zh ? `退订「${unsub.feed.title}」并删除本机文章缓存？` : `Unsubscribe from “${unsub.feed.title}” and remove cached articles?`}
          confirm={pick(["确认退订", "Unsubscribe"])}
          cancel={pick(["取消", "Cancel"])}
          busy={busy}
          onConfirm={() =>
            void panel.act(async () => {
              await accountCommands.unsubscribe(unsub.id, unsub.feed.id);
              setUnsub(null);
            })
          }
          onCancel={() => setUnsub(null)}
        />
      ) : null}
      <SectionHeading>{pick(["添加账户", "Add account"])}</SectionHeading>
      <div className="mb-1 text-xs text-muted">{pick(["自托管", "Self-hosted"])}</div>
      <div className="mb-2 flex flex-wrap gap-2">{SELF_HOSTED.map(kindButton)}</div>
      <div className="mb-1 text-xs text-muted">{pick(["API 服务", "API services"])}</div>
      <div className="flex flex-wrap gap-2">{API_SERVICES.map(kindButton)}</div>
      {form ? <AccountForm key={`${form.kind}:${form.editingId}`} entry={form} busy={busy} pick={pick} onChange={setForm} onSubmit={(e) => void submit(e)} onCancel={() => setForm(null)} /> : null}
      <SectionHeading>
        <span className="flex items-center gap-1.5">
          <Cloud size={13} /> {pick(["云服务 · 接入指引", "Cloud services · connection guide"])}
        </span>
      </SectionHeading>
      <ul className="flex flex-col gap-2 text-xs">
        {CloudServiceGuides.map((g) => (
          <li key={g.name}>
            <button type="button" className="font-semibold text-accent hover:underline" onClick={() => openUrl(g.url).catch((err) => panel.setError(errorText(err)))}>
              {g.name}
            </button>
            <p className="text-muted">{pick(g.text(g.url))}</p>
          </li>
        ))}
      </ul>
      <p className="mt-3 text-[11px] text-muted">
        {guidesFootnote(version, pick)}
      </p>
    </div>
  );
}
