import { AccountKindLabels, type FormEntry, type Pair } from "./kinds";

const input = "h-8 w-full rounded-lg border border-line bg-panel px-2.5 outline-none focus:border-accent read-only:opacity-60 disabled:opacity-60";

export function AccountForm(props: {
  entry: FormEntry;
  busy: boolean;
  pick: (p: Pair) => string;
  onChange: (e: FormEntry) => void;
  onSubmit: (e: FormEntry) => void;
  onCancel: () => void;
}) {
  const { entry: e, pick, busy } = props;
  const info = AccountKindLabels[e.kind];
  const editing = e.editingId !== null;
  const set = (patch: Partial<FormEntry>) => props.onChange({ ...e, ...patch });
  const label = "mb-1 block text-xs text-muted";
  return (
    <form
      className="mt-3 flex flex-col gap-2.5 rounded-xl border border-line bg-canvas p-3"
      onSubmit={(ev) => {
        ev.preventDefault();
        props.onSubmit(e);
      }}
    >
      <h4 className="font-semibold">{`${editing ? pick(["编辑", "Edit"]) : pick(["连接", "Connect"])} ${info.label}`}</h4>
      <p className="text-xs text-muted">{pick(info.hint)}</p>
      {editing ? (
        <p className="text-xs text-muted">
          {pick(["可修改名称和凭据。更换服务器或用户请添加新账户。密码留空即保持现有凭据。", "Edit the name and credentials. Add a new account to change server or user. Leave the password blank to keep existing credentials."])}
        </p>
      ) : null}
      <label>
        <span className={label}>{pick(["账户名称", "Account name"])}</span>
        <input className={input} required disabled={busy} value={e.name} onChange={(ev) => set({ name: ev.target.value })} />
      </label>
      <label>
        <span className={label}>{pick(["服务器地址", "Server URL"])}</span>
        <input className={input} type="url" required readOnly={editing} disabled={busy} placeholder={info.placeholder} value={e.endpoint} onChange={(ev) => set({ endpoint: ev.target.value })} />
      </label>
      <label>
        <span className={label}>
          {pick(["用户名", "Username"])}
          {e.kind === "miniflux" ? ` ${pick(["（API 令牌登录时留空）", "(leave blank for API token)"])}` : ""}
        </span>
        <input className={input} autoComplete="username" required={info.usernameRequired} readOnly={editing} disabled={busy} value={e.username} onChange={(ev) => set({ username: ev.target.value })} />
      </label>
      <label>
        <span className={label}>{pick(info.credential)}</span>
        <input className={input} type="password" autoComplete="new-password" required={!editing} disabled={busy} value={e.credential} onChange={(ev) => set({ credential: ev.target.value })} />
      </label>
      <div className="flex gap-2">
        <button type="submit" disabled={busy} className="flex h-8 items-center rounded-lg bg-accent px-3 font-medium text-white disabled:opacity-50">
          {busy ? pick(["连接与同步中…", "Connecting and syncing…"]) : pick(["验证并保存", "Validate and save"])}
        </button>
        <button type="button" disabled={busy} className="h-8 rounded-lg border border-line px-3 hover:bg-accent-soft disabled:opacity-50" onClick={props.onCancel}>
          {pick(["取消", "Cancel"])}
        </button>
      </div>
    </form>
  );
}
