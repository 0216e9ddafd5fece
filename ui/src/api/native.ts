import { Channel, invoke } from "./bridge";
import { applyIntervalToFeeds, legacyRefreshInterval } from "./interval";
import type * as T from "./types";

// One method per command. Arguments go out under their wire keys; nothing else is added.

export const NativeApi = {
  // Shell and settings
  getSetting: (key: string) => invoke<string | null>("get_setting", { key }),
  setSetting: (key: string, value: string) => invoke<null>("set_setting", { key, value }),

  // Feeds, folders and tags
  async listFeeds(): Promise<T.FeedWithUnread[]> {
    const rows = await invoke<T.FeedWithUnread[]>("list_feeds");
    const legacy = legacyRefreshInterval();
    if (legacy !== null) await applyIntervalToFeeds(rows, legacy);
    return rows;
  },
  addFeed: (url: string, folderId: number | null = null, parseMode: T.ParseMode = "summary") =>
    invoke<T.Feed>("add_feed", { url, folderId, parseMode }),
  removeFeed: (feedId: number) => invoke<null>("remove_feed", { feedId }),
  setFeedParseMode: (feedId: number, mode: T.ParseMode) => invoke<null>("set_feed_parse_mode", { feedId, mode }),
  setFeedImagePreview: (feedId: number, mode: T.ImagePreviewMode | null) =>
    invoke<null>("set_feed_image_preview", { feedId, mode }),
  setFeedMediaProxy: (feedId: number, on: boolean) => invoke<null>("set_feed_media_proxy", { feedId, on }),
  getImagePreviewDefault: () => invoke<T.ImagePreviewMode>("get_image_preview_default"),
  setImagePreviewDefault: (mode: T.ImagePreviewMode) => invoke<null>("set_image_preview_default", { mode }),
  listFolders: () => invoke<T.FolderWithUnread[]>("list_folders"),
  createFolder: (name: string) => invoke<T.Folder>("create_folder", { name }),
  renameFolder: (id: number, name: string) => invoke<null>("rename_folder", { id, name }),
  deleteFolder: (id: number) => invoke<null>("delete_folder", { id }),
  setFeedFolder: (feedId: number, folderId: number | null) => invoke<null>("set_feed_folder", { feedId, folderId }),
  setFeedMuted: (feedId: number, muted: boolean) => invoke<null>("set_feed_muted", { feedId, muted }),
  setFeedPinned: (feedId: number, pinned: boolean) => invoke<null>("set_feed_pinned", { feedId, pinned }),
  setFolderPinned: (id: number, pinned: boolean) => invoke<null>("set_folder_pinned", { id, pinned }),
  setFeedFavorite: (feedId: number, favorite: boolean) => invoke<null>("set_feed_favorite", { feedId, favorite }),
  setFeedOrder: (ids: number[]) => invoke<null>("set_feed_order", { ids }),
  listTagCounts: () => invoke<T.TagCount[]>("list_tag_counts"),
  deleteTag: (tag: string) => invoke<null>("delete_tag", { tag }),
  listRules: () => invoke<T.RuleRow[]>("list_rules"),
  addRule: (field: T.RuleField, matchType: T.RuleMatchType, pattern: string, action: T.RuleAction, priority = 0) =>
    invoke<T.RuleRow>("add_rule", { field, matchType, pattern, action, priority }),
  deleteRule: (ruleId: number) => invoke<null>("delete_rule", { ruleId }),
  setRuleEnabled: (ruleId: number, enabled: boolean) => invoke<null>("set_rule_enabled", { ruleId, enabled }),

  // Articles, marks and digests
  listArticles: (scope: T.ArticleScope, limit: number, offset: number) =>
    invoke<T.ArticleListItem[]>("list_articles", { scope, limit, offset }),
  searchArticles: (query: string, scope: T.ArticleScope) =>
    invoke<T.SearchHit[]>("search_articles", { query, scope }),
  searchTitles: (query: string, scope: T.ArticleScope) =>
    invoke<T.ArticleListItem[]>("search_titles", { query, scope }),
  countScopeUnread: (scope: T.ArticleScope) => invoke<number>("count_scope_unread", { scope }),
  countUnreadInRange: (feedId: number | null, sinceHours: number) =>
    invoke<number>("count_unread_in_range", { feedId, sinceHours }),
  getArticle: (articleId: number) => invoke<T.ArticleView>("get_article", { articleId }),
  setRead: (articleId: number, read: boolean) => invoke<null>("set_read", { articleId, read }),
  setStarred: (articleId: number, starred: boolean) => invoke<null>("set_starred", { articleId, starred }),
  markScopeRead: (scope: T.ArticleScope) => invoke<number>("mark_scope_read", { scope }),
  markFeedRead: (feedId: number) => invoke<null>("mark_feed_read", { feedId }),
  listMarks: (articleId: number) => invoke<T.Mark[]>("list_marks", { articleId }),
  addMark: (mark: T.NewMark) => invoke<T.Mark>("add_mark", { mark }),
  updateMark: (id: number, color: string, style: T.PenStyle, note: string) =>
    invoke<null>("update_mark", { id, color, style, note }),
  deleteMark: (id: number) => invoke<null>("delete_mark", { id }),
  listDigests: () => invoke<T.Digest[]>("list_digests"),
  /** `feed`, when given, is the feed the digest was written about as it stood then; the save is refused once that feed is gone. */
  saveDigest: (feedId: number | null, rangeHours: number, content: string, keepForever: boolean, feed?: Pick<T.Feed, "url" | "created_at">) =>
    invoke<unknown>("save_digest", { feedId, rangeHours, content, keepForever, feedUrl: feed?.url, feedCreatedAt: feed?.created_at }),
  deleteDigest: (id: number) => invoke<null>("delete_digest", { id }),
  setDigestKeep: (id: number, keep: boolean) => invoke<null>("set_digest_keep", { id, keep }),

  // Feed acquisition, OPML and proxy
  fetchFulltext: (articleId: number) => invoke<T.ArticleView>("fetch_fulltext", { articleId }),
  refreshAll: () => invoke<T.RefreshReport>("refresh_all"),
  refreshFeed: (feedId: number) => invoke<unknown>("refresh_feed_cmd", { feedId }),
  importOpml: (text: string, folderId: number | null = null, honorOpmlFolders = true) =>
    invoke<T.ImportReport>("import_opml", { text, folderId, honorOpmlFolders }),
  exportOpml: () => invoke<T.OpmlExport>("export_opml"),
  exportOpmlTo: (path: string) => invoke<number>("export_opml_to", { path }),
  getProxy: () => invoke<T.ProxyInfo>("get_proxy"),
  setProxy: (url: string | null) => invoke<null>("set_proxy", { url }),
  setProxyMode: (mode: T.ProxyMode) => invoke<null>("set_proxy_mode", { mode }),
  testProxy: (url: string) => invoke<number>("test_proxy", { url }),

  // AI assistance
  listAiProfiles: () => invoke<T.PublicProfile[]>("list_ai_profiles"),
  testAiProfile: (profileId: number, model: string) => invoke<unknown>("test_ai_profile", { profileId, model }),
  addAiProfile: (name: string, protocol: T.AiProtocol, baseUrl: string, apiKey: string) =>
    invoke<T.PublicProfile>("add_ai_profile", { name, protocol, baseUrl, apiKey }),
  updateAiProfile: (id: number, name: string, baseUrl: string, apiKey: string, clearApiKey = false) =>
    invoke<unknown>("update_ai_profile", { id, name, baseUrl, apiKey, clearApiKey }),
  deleteAiProfile: (id: number) => invoke<null>("delete_ai_profile", { id }),
  fetchAiModels: (profileId: number) => invoke<string[]>("fetch_ai_models", { profileId }),
  setProfileModels: (id: number, models: string[]) => invoke<null>("set_profile_models", { id, models }),
  testAiConnection: (config: T.AiConfig) => invoke<unknown>("test_ai_connection", { config }),
  listAiAssignments: () => invoke<T.AiAssignment[]>("list_ai_assignments"),
  setAiAssignment: (feature: string, profileId: number, model: string) =>
    invoke<null>("set_ai_assignment", { feature, profileId, model }),
  getPrompt: (task: string) => invoke<string | null>("get_prompt", { task }),
  setPrompt: (task: string, value: string) => invoke<null>("set_prompt", { task, value }),
  aiSummarize: (articleId: number) => invoke<string>("ai_summarize", { articleId }),
  aiTranslate: (articleId: number, lang: string) => invoke<string>("ai_translate", { articleId, lang }),
  aiArticleResults: (articleId: number) => invoke<T.AiArticleResult[]>("ai_article_results", { articleId }),
  aiClassifyStart: (feedId: number | null, limit: number, folderId: number | null = null, sinceHours: number | null = null) =>
    invoke<unknown>("ai_classify_start", { labels: null, feedId, folderId, sinceHours, limit }),
  aiClassifyCancel: () => invoke<null>("ai_classify_cancel"),
  getClassifyConfig: () => invoke<T.ClassifyConfig>("get_classify_config"),
  setClassifyLabels: (labels: string[]) => invoke<null>("set_classify_labels", { labels }),

  // Ebook shelf
  listBooks: () => invoke<T.BookInfo[]>("list_books"),
  importEbookBytes: (name: string, dataBase64: string, folderId: number | null = null) =>
    invoke<T.ImportedBook>("import_ebook_bytes", { name, dataBase64, folderId }),
  importEbookFile: (path: string, folderId: number | null = null) =>
    invoke<T.ImportedBook>("import_ebook_file", { path, folderId }),
  createBookFolder: (name: string) => invoke<unknown>("create_book_folder", { name }),
  updateBookMeta: (feedId: number, title: string, author: string) =>
    invoke<null>("update_book_meta", { feedId, title, author }),
  setBookCover: (feedId: number, dataBase64: string) => invoke<null>("set_book_cover", { feedId, dataBase64 }),

  // Self-hosted source services
  dockerVersion: () => invoke<string | null>("docker_version"),
  dockerAutostart: () => invoke<string | null>("docker_autostart"),
  dockerDiskInfo: () => invoke<T.DockerDiskInfo | null>("docker_disk_info"),
  async moveDockerDisk(targetDir: string, onProgress: (p: T.DockerDiskProgress) => void): Promise<string> {
    const channel = new Channel<T.DockerDiskProgress>(onProgress);
    try {
      return await invoke<string>("move_docker_disk", { targetDir, channel: channel.id });
    } finally {
      channel.close();
    }
  },
  serviceBaseUrl: (name: string, containerPort: number, fallbackPort: number) =>
    invoke<string>("service_base_url", { name, containerPort, fallbackPort }),
  deployWemp: () => invoke<string>("deploy_wemp"),
  wempAuthStatus: (base: string) => invoke<boolean>("wemp_auth_status", { base }),
  wempQrStart: (base: string) => invoke<T.QrStart>("wemp_qr_start", { base }),
  wempQrStatus: (base: string) => invoke<T.QrStatus>("wemp_qr_status", { base }),
  wempBookshelf: (base: string) => invoke<T.WereadBook[]>("wemp_bookshelf", { base }),
  wempCollect: (base: string, book: T.WereadBook) => invoke<string>("wemp_collect", { base, book }),
  wempMpByArticle: (base: string, url: string) => invoke<T.MpFromArticle>("wemp_mp_by_article", { base, url }),
  wempAdd: (base: string, mp: T.MpFromArticle) => invoke<string>("wemp_add", { base, mp }),
  deployRssbridge: () => invoke<string>("deploy_rssbridge"),
  getXAuth: () => invoke<boolean>("get_x_auth"),
  setXAuth: (authToken: string, ct0: string) => invoke<string>("set_x_auth", { authToken, ct0 }),
  testXAuth: () => invoke<string>("test_x_auth"),

  // Backup, restore and export
  exportArticles: (scope: string, feedId: number | null, format: "md" | "html", path: string) =>
    invoke<T.ExportReport>("export_articles", { scope, feedId, format, path }),
  exportMarks: (scope: "all" | "starred" | "article", articleId: number | null, format: "md" | "html", path: string) =>
    invoke<T.MarksExportReport>("export_marks", { scope, articleId, format, path }),
  prepareMarksExport: (scope: "all" | "starred" | "article", articleId: number | null, format: "md" | "html") =>
    invoke<T.PreparedMarksExport>("prepare_marks_export", { scope, articleId, format }),
} as const;

/** Shell commands called directly by the views that need them. */
export const ShellCommands = {
  minimizeWindow: () => invoke<null>("minimize_window"),
  setWindowIcon: (theme: "dark" | "light") => invoke<null>("set_window_icon", { theme }),
  getCloseToTray: () => invoke<boolean>("get_close_to_tray"),
  setCloseToTray: (enabled: boolean) => invoke<null>("set_close_to_tray", { enabled }),
  restartApp: () => invoke<null>("restart_app"),
  setFeedInterval: (feedId: number, secs: number) => invoke<null>("set_feed_interval", { feedId, secs }),
  pendingLocalstorage: () => invoke<string | null>("pending_localstorage"),
  confirmLocalstorageRestore: () => invoke<null>("confirm_localstorage_restore"),
  listAccounts: () => invoke<T.Account[]>("list_accounts"),
} as const;
