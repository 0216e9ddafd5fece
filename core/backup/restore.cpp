// The staged restore: an import stages a checked copy; the next start swaps it in under a journal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "core/backup/backup.hpp"
#include "core/store/schema.hpp"
#include "core/store/store.hpp"
#include "platform/files/bounded_read.hpp"
#include "platform/files/files.hpp"
#include "platform/json/json.hpp"
#include "platform/sql/sql.hpp"

namespace tidewell_core::backup_restore {
namespace fs = std::filesystem;
using platform::json::Json;

namespace {

constexpr const char* kPending = ".qmbackup-pending";
constexpr const char* kPrevious = ".qmbackup-previous";
constexpr const char* kJournal = "transaction.json";
constexpr const char* kCommitted = "committed.json";
// The journal of the restore applied last, kept until a start has opened the restored data; with it that start
// can put the previous data back.
constexpr const char* kUnconfirmed = "unconfirmed.json";
constexpr const char* kNames[] = {"tidewell.db", "tidewell.db-wal", "tidewell.db-shm", "pending-localstorage.json",
                                  "ebooks"};

Error io(const fs::path& path, const std::error_code& ec) { return Error::io(path.string() + ": " + ec.message()); }

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Result<void> move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return platform::unexpected(io(from, ec));
  return {};
}

// The marker and the journal are small; anything that is no regular file of a sane size is unreadable.
constexpr size_t kMaxRecord = 1 << 20;

Result<std::string> read_text(const fs::path& path) {
  auto text = platform::files::read_regular_file(path, kMaxRecord);
  if (!text) return platform::unexpected(Error::io(platform::files::describe(path, text.error())));
  return std::move(*text);
}

void flush_directory(const fs::path& dir) { (void)platform::files::sync_path(dir); }

uint64_t nanos_now() {
  auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return n.count() < 0 ? 0 : static_cast<uint64_t>(n.count());
}

bool known_name(const std::string& name) {
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

Result<std::vector<Entry>> read_journal(const fs::path& path) {
  QM_TRY(std::string text, read_text(path));
  auto parsed = platform::json::parse(text);
  if (!parsed || !parsed->is_array()) return platform::unexpected(Error::json("恢复事务日志无法解析"));
  std::vector<Entry> entries;
  for (const auto& item : *parsed) {
    if (!item.is_object() || !item.contains("name") || !item.contains("existed") || !item["name"].is_string() ||
        !item["existed"].is_boolean())
      return platform::unexpected(Error::json("恢复事务日志无法解析"));
    entries.push_back({item["name"].get<std::string>(), item["existed"].get<bool>()});
  }
  return entries;
}

}  // namespace

bool pending(const fs::path& data_dir) {
  std::error_code ec;
  return fs::is_regular_file(data_dir / kPending / "restore.json", ec);
}

Result<void> remove(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return platform::unexpected(io(path, ec));
  if (!fs::exists(status)) return {};
  if (fs::is_directory(status))
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
  if (ec) return platform::unexpected(io(path, ec));
  return {};
}

namespace {

Result<void> discard(const fs::path& data_dir) {
  fs::path staged = data_dir / kPending;
  // The marker goes first, so that a crash midway leaves nothing that counts as pending. Anything else in the
  // staging place, a plain file or a pipe, holds no marker and simply goes.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(staged, ec))) {
    QM_CHECK(backup_restore::remove(staged / "restore.json"));
    flush_directory(staged);
  }
  return backup_restore::remove(staged);
}

// The journal of a committed restore becomes the unconfirmed record, replacing an older one.
Result<void> keep_unconfirmed(const fs::path& previous) {
  QM_CHECK(move(previous / kCommitted, previous / kUnconfirmed));
  flush_directory(previous);
  return {};
}

// Staging and discarding take turns across every instance on the data folder: two imports at once would each
// find nothing staged, and the later would discard the restore that the earlier had staged and answered. A
// later one waits, then finds the earlier's restore staged. The lock is on the folder itself, so that it leaves
// no file behind, also on a full disk.
class StagingTurn {
 public:
  explicit StagingTurn(int fd) : fd_(fd) {}
  StagingTurn(StagingTurn&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  StagingTurn(const StagingTurn&) = delete;
  StagingTurn& operator=(const StagingTurn&) = delete;
  StagingTurn& operator=(StagingTurn&&) = delete;
  ~StagingTurn() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

Result<StagingTurn> staging_turn(const fs::path& data_dir) {
  int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return platform::unexpected(Error::io(data_dir.string() + ": " + platform::files::os_error(errno)));
  StagingTurn turn(fd);
  if (auto taken = platform::files::try_lock(fd, platform::files::FileLock::Mode::Exclusive, true); !taken)
    return platform::unexpected(Error::io(data_dir.string() + ": " + taken.error()));
  return turn;
}

}  // namespace

Result<void> cancel(const fs::path& data_dir) {
  QM_TRY(auto turn, staging_turn(data_dir));
  return discard(data_dir);
}

Result<void> validate_database(const fs::path& database) {
  auto refuse = [] { return platform::unexpected(backup::invalid("不是完整有效的 Quillmoor 数据库")); };
  std::error_code ec;
  if (!fs::is_regular_file(database, ec)) return platform::unexpected(Error::db("unable to open database file"));
  // A file that is no database at all fails with the database's own words ("file is not a database").
  auto c = platform::sql::Connection::open(database, std::chrono::milliseconds(5000));
  if (!c) return platform::unexpected(Error::db(c.error().message));
  std::string check;
  // The whole check, not the quick one: that one reads every page but never compares an index with its table,
  // and a restored index that misses rows makes every later delete of them fail with a corrupt image.
  auto checked = (*c)->query("PRAGMA integrity_check", [&](platform::sql::Row& r) {
    if (check.empty()) check = r.text(0);
  });
  if (!checked) return platform::unexpected(Error::db(checked.error().message));
  int64_t tables = 0;
  auto counted = (*c)->query(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
      "('schema_migrations', 'feeds', 'articles', 'settings')",
      [&](platform::sql::Row& r) { tables = r.integer(0); });
  if (!counted) return platform::unexpected(Error::db(counted.error().message));
  if (check != "ok" || tables != 4) return refuse();
  return {};
}

Result<backup::BackupManifest> prepare(const fs::path& data_dir, const fs::path& archive,
                                       std::shared_ptr<platform::secrets::Sealer> sealer) {
  QM_TRY(auto turn, staging_turn(data_dir));
  if (pending(data_dir)) return platform::unexpected(backup::invalid("已有待恢复备份，请先重启或取消恢复"));
  fs::path staging = data_dir / (".qmbackup-restore-" + std::to_string(nanos_now()));
  auto staged = [&]() -> Result<backup::BackupManifest> {
    QM_TRY(backup::ExtractedBackup extracted, backup::validate_and_extract(archive, staging));
    if (extracted.ebooks) {
      std::error_code ec;
      fs::create_directories(staging / "ebooks", ec);
      if (ec) return platform::unexpected(io(staging / "ebooks", ec));
      QM_CHECK(backup::extract_backup_ebooks(archive, staging / "ebooks"));
    }
    if (extracted.local_storage)
      QM_CHECK(backup::atomic_write(staging / "localstorage.json", *extracted.local_storage));
    QM_CHECK(validate_database(extracted.database));
    {
      // The same open as at start-up, so that the staged copy carries every migration of this version.
      QM_TRY(auto store, store::Store::open(extracted.database, sealer));
      QM_CHECK(store::check_schema(store));
    }
    // Everything staged reaches the device before the marker that makes it eligible.
    if (auto synced = platform::files::sync_tree(staging); !synced)
      return platform::unexpected(Error::io(synced.error()));
    QM_CHECK(backup::atomic_write(staging / "restore.json", backup::manifest_json(extracted.manifest)));
    QM_CHECK(discard(data_dir));
    QM_CHECK(move(staging, data_dir / kPending));
    flush_directory(data_dir);
    return extracted.manifest;
  }();
  if (!staged) (void)backup_restore::remove(staging);
  return staged;
}

Result<void> rollback(const fs::path& data_dir) {
  fs::path previous = data_dir / kPrevious;
  QM_TRY(std::vector<Entry> entries, read_journal(previous / kJournal));
  for (const auto& entry : entries) {
    if (!known_name(entry.name)) return platform::unexpected(backup::invalid("恢复事务日志损坏"));
    fs::path live = data_dir / entry.name;
    fs::path kept = previous / entry.name;
    if (present(kept)) {
      QM_CHECK(backup_restore::remove(live));
      QM_CHECK(move(kept, live));
    } else if (!entry.existed) {
      QM_CHECK(backup_restore::remove(live));
    }
  }
  flush_directory(data_dir);
  std::error_code ec;
  fs::remove(previous / kJournal, ec);
  if (ec) return platform::unexpected(io(previous / kJournal, ec));
  flush_directory(previous);
  return {};
}

Result<bool> apply_pending(const fs::path& data_dir) {
  fs::path previous = data_dir / kPrevious;
  fs::path journal = previous / kJournal;
  fs::path committed = previous / kCommitted;
  fs::path staged = data_dir / kPending;
  std::error_code ec;
  if (present(committed)) {
    QM_CHECK(discard(data_dir));
    QM_CHECK(keep_unconfirmed(previous));
  }
  if (present(journal)) {
    QM_CHECK(rollback(data_dir));
    QM_CHECK(discard(data_dir));
  }
  if (!pending(data_dir)) return false;

  QM_TRY(std::string marker, read_text(staged / "restore.json"));
  auto manifest = backup::parse_manifest(marker);
  if (!manifest) return platform::unexpected(Error::json(manifest.error().detail()));
  std::vector<Entry> entries;
  for (const char* name : kNames) {
    if (std::string_view(name) == "ebooks" && !manifest->includes.ebooks) continue;
    entries.push_back({name, fs::exists(data_dir / name, ec)});
  }
  QM_CHECK(backup_restore::remove(previous));
  fs::create_directories(previous, ec);
  if (ec) return platform::unexpected(io(previous, ec));
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(Json{{"name", e.name}, {"existed", e.existed}});
  QM_CHECK(backup::atomic_write(journal, list.dump()));

  auto moved = [&]() -> Result<void> {
    for (const auto& e : entries)
      if (e.existed) QM_CHECK(move(data_dir / e.name, previous / e.name));
    QM_CHECK(move(staged / "data.db", data_dir / "tidewell.db"));
    for (const char* suffix : {"-wal", "-shm"})
      if (present(staged / (std::string("data.db") + suffix)))
        QM_CHECK(move(staged / (std::string("data.db") + suffix), data_dir / (std::string("tidewell.db") + suffix)));
    if (manifest->includes.ebooks) QM_CHECK(move(staged / "ebooks", data_dir / "ebooks"));
    if (manifest->includes.local_storage)
      QM_CHECK(move(staged / "localstorage.json", data_dir / "pending-localstorage.json"));
    flush_directory(data_dir);
    flush_directory(previous);
    QM_CHECK(move(journal, committed));
    flush_directory(previous);
    return {};
  }();
  if (!moved) {
    QM_CHECK(rollback(data_dir));
    QM_CHECK(discard(data_dir));
    return platform::unexpected(moved.error());
  }
  QM_CHECK(discard(data_dir));
  QM_CHECK(keep_unconfirmed(previous));
  return true;
}

bool restore_unconfirmed(const fs::path& data_dir) { return present(data_dir / kPrevious / kUnconfirmed); }

Result<void> confirm_restore(const fs::path& data_dir) {
  fs::path record = data_dir / kPrevious / kUnconfirmed;
  std::error_code ec;
  fs::remove(record, ec);
  if (ec) return platform::unexpected(io(record, ec));
  return {};
}

Result<void> undo_restore(const fs::path& data_dir) {
  fs::path previous = data_dir / kPrevious;
  // As the journal again, a crash from here on is an interrupted restore, which the next start rolls back.
  QM_CHECK(move(previous / kUnconfirmed, previous / kJournal));
  flush_directory(previous);
  return rollback(data_dir);
}

void remove_leftovers(const fs::path& data_dir) {
  std::error_code ec;
  fs::directory_iterator it(data_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto starts = [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts(".qmbackup-restore-") || starts(".qmbackup-snapshot-") || starts(".qmbackup-write-") ||
        starts(".quillmoor-atomic-") || starts(".quillmoor-export-"))
      (void)backup_restore::remove(it->path());
  }
}

}  // namespace tidewell_core::backup_restore
