// Records as the native side sends them: snake_case keys, flags as booleans, times in Unix seconds.

export type ParseMode = "summary" | "fulltext" | "web";
export type ImagePreviewMode = "header" | "first";

export interface Feed {
  id: number;
  url: string;
  title: string;
  site_url?: string | null;
  icon: string | null;
  folder_id: number | null;
  account_id: number | null;
  is_system: boolean;
  pinned: boolean;
  muted: boolean;
  favorite?: boolean;
  fail_count: number;
  parse_mode: ParseMode;
  image_preview: ImagePreviewMode | null;
  media_proxy: boolean;
  refresh_interval: number;
  created_at?: number;
}

export interface FeedWithUnread extends Feed {
  unread_count: number;
  total_count: number;
}

export interface BookInfo extends FeedWithUnread {
  author: string;
}

export interface Folder {
  id: number;
  name: string;
  kind: "feed" | "book";
  account_id: number | null;
  pinned: boolean;
  created_at: number;
}

export interface FolderWithUnread extends Folder {
  unread_count: number;
}

export interface TagCount {
  tag: string;
  count: number;
}

/** The scope of list, search, count and mark-read operations. Unset filters are left out. */
export interface ArticleScope {
  account_id?: number;
  local_only?: boolean;
  feed_id?: number;
  folder_id?: number;
  tag?: string;
  unread?: boolean;
  starred?: boolean;
  recent?: boolean;
  since?: number;
  sort_asc?: boolean;
}

export interface ArticleListItem {
  id: number;
  feed_id: number;
  feed_title: string;
  title: string;
  author: string;
  published_at: number | null;
  read: boolean;
  starred: boolean;
  pinned: boolean;
  summary: string;
  image_url: string | null;
  last_read_at: number | null;
  /** Present on search results: text with <mark>…</mark> around the matches. */
  snippet?: string;
}

/** A search result: a list row without the fields that only a listing carries, and always with a snippet. */
export type SearchHit = Omit<ArticleListItem, "pinned" | "summary" | "last_read_at" | "snippet"> & { snippet: string };

export interface Article {
  id: number;
  feed_id: number;
  guid: string;
  link: string;
  title: string;
  author: string;
  published_at: number | null;
  content_html: string;
  content_text: string;
  summary: string;
  read: boolean;
  starred: boolean;
  created_at: number;
  feed_title: string;
  image_url: string | null;
  last_read_at: number | null;
  fulltext_fetched: boolean;
}

export interface ArticleView extends Article {
  sanitized_html: string;
}

export type MarkKind = "highlight" | "note";
export type PenStyle = "marker" | "underline" | "wavy";

export interface NewMark {
  article_id: number;
  kind: MarkKind;
  color: string;
  style: PenStyle;
  note: string;
  start_path: string;
  start_offset: number;
  end_path: string;
  end_offset: number;
  quote: string;
}

export interface Mark extends NewMark {
  id: number;
  created_at: number;
  updated_at: number;
}

export interface Digest {
  id: number;
  feed_id: number | null;
  feed_title: string | null;
  range_hours: number;
  content: string;
  created_at: number;
  expires_at: number | null;
  keep_forever: boolean;
}

export type RuleField = "title" | "content" | "author" | "feed" | "tag";
export type RuleMatchType = "contains" | "regex" | "keywords";
export type RuleAction = "mark_read" | "star" | "mute_feed" | "pin";

export interface RuleRow {
  id: number;
  field: RuleField;
  match_type: RuleMatchType;
  pattern: string;
  action: RuleAction;
  enabled: boolean;
  priority: number;
  created_at: number;
}

export interface RefreshReport {
  total: number;
  failed: number;
  new_articles: number;
}

export interface ImportReport {
  added: number;
  skipped_existing: number;
  failed: [string, string][];
}

export interface OpmlExport {
  text: string;
  count: number;
}

export type ProxyMode = "auto" | "manual" | "off";

export interface ProxyInfo {
  mode: ProxyMode;
  manual_url: string | null;
  detected: string | null;
  effective: string | null;
}

export type AiProtocol = "openai-chat" | "openai-responses" | "anthropic" | "gemini";

export interface PublicProfile {
  id: number;
  name: string;
  protocol: AiProtocol;
  base_url: string;
  has_api_key: boolean;
  models: string[];
  created_at: number;
}

export interface AiAssignment {
  feature: string;
  profile_id: number;
  model: string;
}

export interface AiConfig {
  protocol: string;
  base_url: string;
  api_key: string;
  model: string;
}

export interface AiArticleResult {
  kind: string;
  lang: string;
  result: string;
}

export interface ChatTurn {
  role: "user" | "assistant";
  content: string;
}

export interface ClassifyConfig {
  auto: boolean;
  labels: string[];
}

export interface ClassifyProgress {
  done: number;
  total: number;
}

export interface SpeechSettings {
  profile_id: number;
  model: string;
  voice: string;
  speed: number;
}

export interface SpeechAudio {
  bytes: number[];
  mime: string;
  playback_rate: number;
}

export interface ImportedBook {
  feed_id: number;
  title: string;
  chapters: number;
  already: boolean;
}

export interface DockerDiskInfo {
  path: string;
  linked: boolean;
  size_bytes: number;
}

export interface DockerDiskProgress {
  phase: string;
  percent: number | null;
}

export interface WereadBook {
  book_id: string;
  title: string;
  author: string;
  cover: string;
  intro: string;
}

export interface MpFromArticle {
  mp_id: string;
  name: string;
  logo: string;
  biz: string;
}

export interface QrStart {
  image_url: string;
  message: string;
}

export interface QrStatus {
  login: boolean;
  msg: string;
}

export interface ExportReport {
  path: string;
  files: number;
}

export interface MarksExportReport {
  path: string;
  files: number;
  marks: number;
}

export interface PreparedMarksExport {
  filename: string;
  data_base64: string;
  files: number;
  marks: number;
}

export interface BackupManifest {
  format: string;
  version: number;
  app_version: string;
  created_at: number;
  includes: { ebooks: boolean; localStorage: boolean };
}

export interface BackupStatus {
  pending: boolean;
}

export interface UiUpdateStatus {
  enabled: boolean;
  shellVersion: string;
  bundledVersion: string;
  activeVersion: string;
  pendingVersion: string | null;
  rollbackReason: string | null;
  runningRevision: number;
  restartRequired: boolean;
  canRollback: boolean;
}

export interface UiRelease {
  version: string;
  revision: number;
  minShell: string;
  maxShell: string | null;
  apiVersion: number;
  notes: string;
  url: string;
  size: number;
  sha256: string;
}

export interface UiCheckResult {
  status: "disabled" | "unpublished" | "available" | "current";
  release: UiRelease | null;
  feed: unknown;
}

export interface ReleaseDownload {
  platform: string;
  file: string;
  size: number;
  sha256: string;
  url: string;
}

export interface ReleaseManifest {
  version: string;
  publishedAt: string;
  announcementUrl: string;
  downloads: ReleaseDownload[];
}

export interface UpdateResult {
  status: "ahead" | "current" | "available" | "unpublished";
  currentVersion: string;
  release: ReleaseManifest | null;
}

/** The project's contact address and release page, as the build sets them; null where it sets none. */
export interface ProjectLinks {
  contact: string | null;
  releases: string | null;
}

export type AccountKind = "fresh_rss" | "google_reader" | "miniflux" | "ttrss" | "fever";

export interface Account {
  id: number;
  kind: AccountKind;
  name: string;
  endpoint: string;
  username: string;
  last_synced_at: number | null;
  last_error: string | null;
  created_at: number;
}

export interface AccountInput {
  kind: AccountKind;
  name: string;
  endpoint: string;
  username: string;
  credential: string;
}

export interface AccountSyncReport {
  account_id: number;
  feeds: number;
  articles: number;
  uploaded: number;
  notice: string | null;
}

export type FeedOutcome =
  | { kind: "not_modified" }
  | { kind: "fetched"; new_articles: number }
  | { kind: "failed"; error: string };

export interface FeedFinished {
  feed_id: number;
  outcome: FeedOutcome;
}
