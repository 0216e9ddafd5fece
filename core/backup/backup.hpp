#pragma once
// Backup archives: the manifest, writing an archive from a database snapshot, and reading one back into a
// staging folder. Nothing here touches the live data.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.hpp"
#include "platform/secrets/secrets.hpp"

namespace tidewell_core::backup {

inline constexpr const char* kFormat = "quillmoor-backup";
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kMaxManifest = 65536;
inline constexpr size_t kMaxLocalStorage = 1048576;

struct BackupIncludes {
  bool ebooks = false;
  bool local_storage = false;
};

struct BackupManifest {
  std::string format = kFormat;
  uint32_t version = kVersion;
  std::string app_version;
  int64_t created_at = 0;
  BackupIncludes includes;
};

// Compact JSON (markers, replies) or the archive's two-space form.
std::string manifest_json(const BackupManifest& manifest, bool pretty = false);
// Strict: every key once, each of its type; unknown keys are ignored. An object may be an array of its values.
Result<BackupManifest> parse_manifest(std::string_view text);

Error invalid(std::string text);
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes);
Result<void> validate_localstorage(std::string_view text);

// Writes the archive to a sibling of `target` and renames it over the target once complete and flushed.
Result<void> write_archive(const std::filesystem::path& target, const std::filesystem::path& snapshot,
                           const std::filesystem::path& data_dir, const BackupManifest& manifest,
                           const std::optional<std::string>& local_storage);

// Refuses a target that is, or resolves to, the live database or one of its -wal/-shm companions, or that lies
// in the books folder: through "..", a symbolic link or a hard link alike.
Result<void> check_target(const std::filesystem::path& data_dir, const std::filesystem::path& target);

// A consistent, compacted copy of the database taken on a connection of its own.
Result<void> vacuum_into(const std::filesystem::path& database, const std::string& snapshot);

// The whole export: checks, snapshot, archive; the snapshot and its companions are always removed.
Result<BackupManifest> export_backup(const std::filesystem::path& data_dir, const std::filesystem::path& target,
                                     bool include_ebooks, const std::optional<std::string>& local_storage,
                                     const std::string& app_version);

struct ExtractedBackup {
  BackupManifest manifest;
  std::filesystem::path database;
  std::optional<std::string> local_storage;
  bool ebooks = false;
};

// Validates the archive and writes `staging`/data.db (flushed). `staging` must not exist yet.
Result<ExtractedBackup> validate_and_extract(const std::filesystem::path& archive,
                                             const std::filesystem::path& staging);
// Extracts the books tree into `destination`; every entry is checked, books or not. Answers the file count.
Result<size_t> extract_backup_ebooks(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace tidewell_core::backup

namespace tidewell_core::backup_restore {

struct Entry {
  std::string name;
  bool existed = false;
};

bool pending(const std::filesystem::path& data_dir);
Result<void> remove(const std::filesystem::path& path);
// Discards a staged restore. The marker goes first, so a crash midway never leaves a marker beside half a folder.
Result<void> cancel(const std::filesystem::path& data_dir);
Result<backup::BackupManifest> prepare(const std::filesystem::path& data_dir, const std::filesystem::path& archive,
                                       std::shared_ptr<platform::secrets::Sealer> sealer);
Result<void> validate_database(const std::filesystem::path& database);
// Finishes or undoes an interrupted restore, then applies a pending one. True when this call applied one.
Result<bool> apply_pending(const std::filesystem::path& data_dir);
Result<void> rollback(const std::filesystem::path& data_dir);
// A restore applied at a start stays unconfirmed until a start has opened its data. True while it is.
bool restore_unconfirmed(const std::filesystem::path& data_dir);
// The restored data opened: the previous data is no longer put back.
Result<void> confirm_restore(const std::filesystem::path& data_dir);
// The restored data cannot be opened: the data from before the restore goes back in place.
Result<void> undo_restore(const std::filesystem::path& data_dir);
// Deletes snapshots and staging folders that an earlier run left behind. Only while no other instance runs.
void remove_leftovers(const std::filesystem::path& data_dir);

}  // namespace tidewell_core::backup_restore
