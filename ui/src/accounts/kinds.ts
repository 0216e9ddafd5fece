import type { Account, AccountInput, AccountKind } from "../api/types";

// The accounts panel speaks in fixed Chinese and English pairs rather than dictionary keys.
export type Pair = readonly [zh: string, en: string];

export interface KindInfo {
  label: string;
  group: "self" | "api";
  usernameRequired: boolean;
  credential: Pair;
  hint: Pair;
  placeholder: string;
}

const PASSWORD: Pair = ["API 密码", "API password"];

export const AccountKindLabels: Record<AccountKind, KindInfo> = {
  fresh_rss: {
    label: "FreshRSS",
    group: "self",
    usernameRequired: true,
    credential: PASSWORD,
    hint: ["开启 FreshRSS API，填写 /api/greader.php 地址，使用个人设置里的 API 密码。", "Enable the FreshRSS API. Enter its /api/greader.php endpoint and your API password."],
    placeholder: "https://rss.example.com/api/greader.php",
  },
  google_reader: {
    label: "Google Reader API",
    group: "api",
    usernameRequired: true,
    credential: PASSWORD,
    hint: ["适用于兼容 Google Reader 的服务。填写 API 基础地址，不含 /reader/api/0。", "For compatible Reader services. Enter the API base without /reader/api/0."],
    placeholder: "https://reader.example.com",
  },
  miniflux: {
    label: "Miniflux",
    group: "self",
    usernameRequired: false,
    credential: ["API 令牌 / 密码", "API token / password"],
    hint: ["填写 Miniflux 实例地址。使用 API 令牌时留空用户名；也支持用户名和密码。", "Enter the Miniflux instance URL. Leave username empty for an API token, or use username and password."],
    placeholder: "https://miniflux.example.com",
  },
  ttrss: {
    label: "Tiny Tiny RSS",
    group: "self",
    usernameRequired: true,
    credential: PASSWORD,
    hint: ["在 Tiny Tiny RSS 设置中启用 API。填写实例地址，不含 /api。", "Enable API access in Tiny Tiny RSS. Enter the instance URL without /api."],
    placeholder: "https://tt-rss.example.com",
  },
  fever: {
    label: "Fever API",
    group: "api",
    usernameRequired: true,
    credential: PASSWORD,
    hint: ["填写 Fever API 完整地址。支持已读与收藏同步；订阅管理请使用服务器网页。", "Enter the full Fever API URL. Read and saved states sync; manage subscriptions on the server website."],
    placeholder: "https://rss.example.com/fever.php",
  },
};

export const SELF_HOSTED: AccountKind[] = ["fresh_rss", "miniflux", "ttrss"];
export const API_SERVICES: AccountKind[] = ["google_reader", "fever"];

export interface FormEntry extends AccountInput {
  editingId: number | null;
}

export const newEntry = (kind: AccountKind): FormEntry => ({
  kind, name: AccountKindLabels[kind].label, endpoint: "", username: "", credential: "", editingId: null,
});

export const editEntry = (a: Account): FormEntry => ({
  kind: a.kind, name: a.name, endpoint: a.endpoint, username: a.username, credential: "", editingId: a.id,
});

/** What goes over the wire: the text fields trimmed, the credential exactly as typed. */
export function connectInput(e: FormEntry): AccountInput {
  return { kind: e.kind, name: e.name.trim(), endpoint: e.endpoint.trim(), username: e.username.trim(), credential: e.credential };
}

export function statusLine(a: Account, pick: (p: Pair) => string): string {
  if (a.last_error) return a.last_error;
  if (a.last_synced_at !== null) return `${pick(["上次同步：", "Last sync: "])}${new Date(a.last_synced_at * 1000).toLocaleString()}`;
  return pick(["等待首次同步", "Waiting for first sync"]);
}

/** The note under the service guides; it names the running version when that is known, and never an empty one. */
export function guidesFootnote(version: string, pick: (p: Pair) => string): string {
  const v = version.trim();
  const rest: Pair = ["不提供这些服务的专属登录。OPML 导入仅复制订阅，不同步阅读状态。", "has no dedicated sign-in for these services. OPML copies subscriptions without reading states."];
  return v ? `${v} ${pick(rest)}` : pick([`当前版本${rest[0]}`, `This version ${rest[1]}`]);
}

export const CloudServiceGuides: { name: string; url: string; text: (url: string) => Pair }[] = [
  { name: "Feedly", url: "https://feedly.com", text: () => ["在 Organize feeds 中导出 OPML，再从导入页面加入本地订阅。", "Export OPML from Organize feeds, then import local subscriptions."] },
  { name: "Folo", url: "https://folo.is", text: () => ["在 Folo 的订阅管理中导出 OPML，或复制订阅源地址后添加。", "Export OPML from Folo subscription management, or copy individual feed URLs."] },
  { name: "Feedbin", url: "https://feedbin.com", text: () => ["在 Settings → Import & Export 导出 OPML；原生账户 API 将后续接入。", "Export OPML in Settings → Import & Export. Native account API support is planned."] },
  { name: "BazQux", url: "https://bazqux.com", text: () => ["在设置中导出 OPML；也可按服务文档填写 Google Reader 兼容 API。", "Export OPML in settings, or use the documented Google Reader compatible API."] },
  {
    name: "The Old Reader",
    url: "https://theoldreader.com",
    text: (url) => [`在设置中导出 OPML；也可使用 Google Reader API，地址 ${url}。`, `Export OPML in settings, or use Google Reader API at ${url}.`],
  },
];
