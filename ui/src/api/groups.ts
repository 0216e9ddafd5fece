import { invoke } from "./bridge";
import type * as T from "./types";

// The smaller command groups, each used by the panel of its own area.

export const SpeechApi = {
  getSettings: () => invoke<T.SpeechSettings | null>("get_speech_settings"),
  setSettings: (settings: T.SpeechSettings | null) => invoke<null>("set_speech_settings", { settings }),
  synthesize: (text: string, sessionId: string, preview: T.SpeechSettings | null = null) =>
    invoke<T.SpeechAudio>("synthesize_speech", { text, sessionId, preview }),
  cancel: (sessionId: string) => invoke<null>("cancel_speech", { sessionId }),
} as const;

export const uiUpdateCommands = {
  status: () => invoke<T.UiUpdateStatus>("ui_update_status"),
  check: () => invoke<T.UiCheckResult>("check_ui_update"),
  download: (feed: unknown) => invoke<T.UiUpdateStatus>("download_ui_update", { feed }),
  enabled: (enabled: boolean) => invoke<T.UiUpdateStatus>("set_ui_updates_enabled", { enabled }),
  rollback: () => invoke<T.UiUpdateStatus>("rollback_ui_update"),
  confirmBoot: (revision: number) => invoke<null>("confirm_ui_update_boot", { revision }),
  restart: () => invoke<null>("restart_app"),
  importFile: (dataBase64: string) => invoke<T.UiUpdateStatus>("import_ui_update", { dataBase64 }),
  checkRelease: () => invoke<T.UpdateResult>("check_for_updates"),
  projectLinks: () => invoke<T.ProjectLinks>("project_links"),
} as const;

export const backupCommands = {
  status: () => invoke<T.BackupStatus>("backup_status"),
  export: (path: string, includeEbooks: boolean, localstorageJson: string) =>
    invoke<T.BackupManifest>("export_backup", { path, includeEbooks, localstorageJson }),
  prepareExport: (includeEbooks: boolean, localstorageJson: string) =>
    invoke<string>("prepare_backup_export", { includeEbooks, localstorageJson }),
  import: (path: string) => invoke<T.BackupManifest>("import_backup", { path }),
  cancel: () => invoke<null>("cancel_backup_restore"),
} as const;

export const accountCommands = {
  list: () => invoke<T.Account[]>("list_accounts"),
  connect: (input: T.AccountInput, id: number | null = null) => invoke<T.Account>("connect_account", { input, id }),
  remove: (id: number) => invoke<null>("remove_account", { id }),
  unsubscribe: (id: number, feedId: number) => invoke<null>("unsubscribe_account", { id, feedId }),
  sync: (id: number) => invoke<T.AccountSyncReport>("sync_account", { id }),
  subscribe: (id: number, url: string) => invoke<unknown>("subscribe_account", { id, url }),
} as const;
