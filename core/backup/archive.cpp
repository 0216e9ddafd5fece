// Writing and reading backup archives.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <vector>

#include "core/backup/backup.hpp"
#include "core/ebook/book.hpp"
#include "platform/files/files.hpp"
#include "platform/files/regular.hpp"
#include "platform/json/json.hpp"
#include "platform/sql/sql.hpp"
#include "platform/text/encoding.hpp"
#include "platform/zip/zip.hpp"

namespace tidewell_core::backup {
namespace fs = std::filesystem;
using platform::json::Json;

namespace {

// Only a regular file is an archive, and a pipe in its place is refused at once rather than waited on.
Result<void> openable(const fs::path& path) {
  if (auto file = platform::files::open_regular(path); !file)
    return platform::unexpected(Error::io(platform::files::describe(path, file.error())));
  return {};
}

// Copies one entry into a new file a chunk at a time; a failure of the archive is `archive_error`'s, a failure of
// the file is Io. The file is left for the caller, who removes the whole staging folder on any failure.
template <class ArchiveError>
Result<void> extract_entry(const platform::zip::Reader& zip, const platform::zip::Entry& entry, const fs::path& path,
                           bool flush, ArchiveError archive_error) {
  auto opened = platform::files::open_regular_for_writing(path, {true, platform::files::WriteMode::Existing::Refuse});
  if (!opened) return platform::unexpected(Error::io(platform::files::describe(path, opened.error())));
  int fd = opened->release();
  std::optional<std::string> file_error;
  auto copied = zip.copy(
      entry,
      [&](std::string_view chunk) -> platform::Expected<void, std::string> {
        while (!chunk.empty()) {
          ssize_t n = ::write(fd, chunk.data(), chunk.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            file_error = path.string() + ": " + platform::files::os_error(n < 0 ? errno : ENOSPC);
            return platform::unexpected(*file_error);
          }
          chunk.remove_prefix(static_cast<size_t>(n));
        }
        return {};
      },
      entry.size);
  int rc = 0;
  if (copied && flush) {
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) file_error = path.string() + ": " + platform::files::os_error(errno);
  }
  if (::close(fd) != 0 && !file_error && copied) file_error = path.string() + ": " + platform::files::os_error(errno);
  if (file_error) return platform::unexpected(Error::io(*file_error));
  if (!copied) return platform::unexpected(archive_error(copied.error()));
  return {};
}

Json manifest_value(const BackupManifest& m) {
  Json includes = Json::object();
  includes["ebooks"] = m.includes.ebooks;
  includes["localStorage"] = m.includes.local_storage;
  Json out = Json::object();
  out["format"] = m.format;
  out["version"] = m.version;
  out["app_version"] = m.app_version;
  out["created_at"] = m.created_at;
  out["includes"] = std::move(includes);
  return out;
}

// Reads the named fields of an object (each exactly once) or an array of them in order.
bool fields(const Json& value, const std::vector<std::string>& names, std::vector<const Json*>& out) {
  out.assign(names.size(), nullptr);
  if (value.is_array()) {
    if (value.size() != names.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) out[i] = &value[i];
    return true;
  }
  if (!value.is_object()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    auto it = value.find(names[i]);
    if (it == value.end()) return false;
    out[i] = &*it;
  }
  return true;
}

// The parser keeps the last of two equal keys; a manifest that repeats one of its own keys, or one of "includes",
// is refused instead. Members the manifest does not know are ignored whole, repeated keys inside them included.
bool has_duplicate_keys(std::string_view text) {
  auto kept = platform::json::parse_keeping_repeats(text);
  if (!kept) return true;
  auto repeats = [](const Json& value) {
    if (!value.is_object()) return false;
    std::set<std::string_view> seen;
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!seen.insert(it.key()).second) return true;
    return false;
  };
  if (repeats(*kept)) return true;
  // "includes" is a member of the object form and the fifth value of the array form.
  if (kept->is_object() && kept->contains("includes")) return repeats((*kept)["includes"]);
  if (kept->is_array() && kept->size() > 4) return repeats((*kept)[4]);
  return false;
}

Result<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return platform::unexpected(Error::io(ec.message()));
  fs::path out = fs::weakly_canonical(absolute, ec);
  if (ec) return platform::unexpected(Error::io(ec.message()));
  return out;
}

bool inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin(), d = dir.begin();
  for (; d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // the trailing separator of a folder
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

int64_t now_seconds() { return std::max<int64_t>(0, now_ts()); }

// No NUL, not absolute, and never above the top while its "/"-separated segments are walked: ".." goes up, "."
// stays, and every other segment, an empty one too, goes one level down. Whatever passes is either skipped or,
// under the books folder, held to the stricter path check of the shelf.
bool enclosed(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return false;
  int depth = 0;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view segment = name.substr(start, end - start);
    if (segment == "..") {
      if (--depth < 0) return false;
    } else if (segment != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// An entry made on Unix whose mode has every bit of a symbolic link's type set.
bool symlink_entry(const platform::zip::Entry& entry) {
  constexpr uint32_t kLink = 0120000;
  return entry.external_attributes != 0 && entry.made_by_system == 3 &&
         ((entry.external_attributes >> 16) & kLink) == kLink;
}

}  // namespace

Error invalid(std::string text) { return Error::invalid_backup(std::move(text)); }

std::string manifest_json(const BackupManifest& manifest, bool pretty) {
  Json value = manifest_value(manifest);
  return pretty ? value.dump(2) : value.dump();
}

Result<BackupManifest> parse_manifest(std::string_view text) {
  auto fail = [] { return platform::unexpected(invalid("manifest.json 解析失败")); };
  auto parsed = platform::json::parse(text);
  if (!parsed || has_duplicate_keys(text)) return fail();
  std::vector<const Json*> top, inc;
  if (!fields(*parsed, {"format", "version", "app_version", "created_at", "includes"}, top)) return fail();
  if (!fields(*top[4], {"ebooks", "localStorage"}, inc)) return fail();
  BackupManifest m;
  if (!top[0]->is_string() || !top[2]->is_string() || !inc[0]->is_boolean() || !inc[1]->is_boolean()) return fail();
  if (!top[1]->is_number_unsigned() || top[1]->get<uint64_t>() > UINT32_MAX) return fail();
  if (!top[3]->is_number_integer()) return fail();
  if (top[3]->is_number_unsigned() && top[3]->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return fail();
  m.format = top[0]->get<std::string>();
  m.version = static_cast<uint32_t>(top[1]->get<uint64_t>());
  m.app_version = top[2]->get<std::string>();
  m.created_at = top[3]->get<int64_t>();
  m.includes.ebooks = inc[0]->get<bool>();
  m.includes.local_storage = inc[1]->get<bool>();
  return m;
}

Result<void> atomic_write(const fs::path& target, std::string_view bytes) {
  if (auto done = platform::files::write_durably(target, bytes); !done)
    return platform::unexpected(Error::io(done.error()));
  return {};
}

Result<void> validate_localstorage(std::string_view text) {
  auto parsed = platform::json::parse(text);
  if (!parsed || !parsed->is_object()) return platform::unexpected(invalid("界面设置不是 JSON 对象"));
  for (const auto& [key, value] : parsed->items())
    if (!value.is_string()) return platform::unexpected(invalid("界面设置的值必须是字符串"));
  return {};
}

Result<void> check_target(const fs::path& data_dir, const fs::path& target) {
  auto refuse = [] { return platform::unexpected(invalid("不能覆盖应用数据库或电子书资源")); };
  QM_TRY(fs::path dir, resolved(data_dir));
  QM_TRY(fs::path aim, resolved(target));
  std::error_code ec;
  for (const char* name : {"tidewell.db", "tidewell.db-wal", "tidewell.db-shm"}) {
    fs::path live = dir / name;
    if (aim == live) return refuse();
    // A hard link, or a path spelled differently that still names the same file.
    if (fs::exists(aim, ec) && fs::exists(live, ec) && fs::equivalent(aim, live, ec)) return refuse();
  }
  if (inside(aim, dir / "ebooks")) return refuse();
  return {};
}

Result<void> write_archive(const fs::path& target, const fs::path& snapshot, const fs::path& data_dir,
                           const BackupManifest& manifest, const std::optional<std::string>& local_storage) {
  platform::zip::WriteOptions deflated{true, now_seconds(), 0100644};
  platform::zip::WriteOptions stored = deflated;
  stored.deflate = false;
  // A symbolic link at the target is written through, and a replaced file keeps its permission bits.
  auto landing = platform::files::link_end(target);
  if (!landing) return platform::unexpected(Error::io(landing.error()));
  fs::path dir = landing->parent_path().empty() ? fs::path(".") : landing->parent_path();
  fs::path temporary = dir / platform::files::temporary_name(".qmbackup-write-");
  // Entries go straight into the file and file contents pass through in chunks: a backup of many gigabytes of
  // books costs no more memory than an empty one.
  // A failure of the file names the target rather than the sibling, which is removed before anyone reads it.
  auto named = [&](std::string why) {
    if (why.rfind(temporary.string() + ":", 0) == 0) why.replace(0, temporary.string().size(), target.string());
    return why;
  };
  auto zip = platform::zip::FileWriter::create(temporary);
  if (!zip) return platform::unexpected(Error::io(named(zip.error())));
  auto written = [&]() -> Result<void> {
    if (std::error_code ec; fs::exists(fs::status(*landing, ec))) {
      fs::permissions(temporary, fs::status(*landing, ec).permissions(), ec);
      if (ec) return platform::unexpected(Error::io(target.string() + ": " + ec.message()));
    }
    // Opening, reading and writing are I/O failures; the rest is the archive's.
    auto failed = [&](std::string why) {
      why = named(std::move(why));
      return platform::unexpected(why == "writer is closed" || why.find("deflate") == 0 ? Error::zip(why)
                                                                                        : Error::io(why));
    };
    if (auto added = zip->add("manifest.json", manifest_json(manifest, true), deflated); !added)
      return failed(added.error());
    if (auto added = zip->add_file("data.db", snapshot, deflated); !added) return failed(added.error());
    if (manifest.includes.ebooks) {
      fs::path books = data_dir / "ebooks";
      std::error_code ec;
      if (fs::is_directory(books, ec)) {
        std::vector<std::pair<fs::path, std::string>> stack{{books, "ebooks"}};
        while (!stack.empty()) {
          auto [folder, prefix] = std::move(stack.back());
          stack.pop_back();
          fs::directory_iterator it(folder, ec), end;
          if (ec) return platform::unexpected(Error::io(folder.string() + ": " + ec.message()));
          for (; it != end; it.increment(ec)) {
            if (ec) return platform::unexpected(Error::io(folder.string() + ": " + ec.message()));
            auto status = it->symlink_status(ec);
            if (ec) return platform::unexpected(Error::io(it->path().string() + ": " + ec.message()));
            std::string name = prefix + "/" + platform::text::to_valid_utf8(it->path().filename().string());
            if (fs::is_directory(status)) {
              stack.emplace_back(it->path(), name);
            } else if (fs::is_regular_file(status)) {
              if (auto added = zip->add_file(name, it->path(), stored); !added) return failed(added.error());
            }
          }
        }
      }
    }
    if (local_storage)
      if (auto added = zip->add("localstorage.json", *local_storage, deflated); !added) return failed(added.error());
    if (auto done = zip->finish(); !done) return failed(done.error());
    std::error_code ec;
    fs::rename(temporary, *landing, ec);
    if (ec) return platform::unexpected(Error::io(target.string() + ": " + ec.message()));
    (void)platform::files::sync_path(dir);
    return {};
  }();
  if (!written) {
    std::error_code ec;
    fs::remove(temporary, ec);
  }
  return written;
}

Result<void> vacuum_into(const fs::path& database, const std::string& snapshot) {
  auto connection = platform::sql::Connection::open(database, std::chrono::milliseconds(5000));
  if (!connection) return platform::unexpected(Error::db(connection.error().message));
  if (auto copied = (*connection)->execute("VACUUM INTO ?", snapshot); !copied)
    return platform::unexpected(Error::db(copied.error().message));
  if (auto closed = (*connection)->close(); !closed) return platform::unexpected(Error::db(closed.error().message));
  return {};
}

Result<BackupManifest> export_backup(const fs::path& data_dir, const fs::path& target, bool include_ebooks,
                                     const std::optional<std::string>& local_storage, const std::string& app_version) {
  if (local_storage) {
    if (local_storage->size() > kMaxLocalStorage) return platform::unexpected(invalid("界面设置数据过大"));
    QM_CHECK(validate_localstorage(*local_storage));
  }
  BackupManifest manifest;
  manifest.app_version = app_version;
  manifest.created_at = now_seconds();
  manifest.includes = {include_ebooks, local_storage.has_value()};
  std::string snapshot = (data_dir / platform::files::temporary_name(".qmbackup-snapshot-")).string();
  snapshot.replace(snapshot.size() - 4, 4, ".db");
  QM_CHECK(check_target(data_dir, target));
  auto written = vacuum_into(data_dir / "tidewell.db", snapshot);
  if (written) written = write_archive(target, snapshot, data_dir, manifest, local_storage);
  // Also after a failed copy: a half-written snapshot is never read again, so it goes at once.
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(snapshot + suffix, ec);
  if (!written) return platform::unexpected(written.error());
  return manifest;
}

Result<ExtractedBackup> validate_and_extract(const fs::path& archive, const fs::path& staging) {
  QM_CHECK(openable(archive));
  auto zip = platform::zip::Reader::open_file(archive);
  if (!zip) return platform::unexpected(invalid("不是有效的备份文件（zip 容器损坏）"));
  // An entry that cannot be opened counts as missing; one that opens and then fails to read is an I/O failure.
  auto usable = [&](const char* name) {
    const auto* entry = zip->find(name);
    return entry && zip->open_entry(*entry) ? entry : nullptr;
  };
  const auto* manifest_entry = usable("manifest.json");
  if (!manifest_entry) return platform::unexpected(invalid("备份缺少 manifest.json"));
  if (manifest_entry->size > kMaxManifest) return platform::unexpected(invalid("manifest.json 过大"));
  auto manifest_text = zip->read(*manifest_entry, kMaxManifest);
  if (!manifest_text) return platform::unexpected(Error::io("manifest.json: " + manifest_text.error()));
  if (!platform::text::is_valid_utf8(*manifest_text))
    return platform::unexpected(Error::io("stream did not contain valid UTF-8"));
  QM_TRY(BackupManifest manifest, parse_manifest(*manifest_text));
  if (manifest.format != kFormat) return platform::unexpected(invalid("不是 Quillmoor 备份文件"));
  if (manifest.version != kVersion)
    return platform::unexpected(
        invalid("备份版本不受支持（version=" + std::to_string(manifest.version) + "，本应用支持 1）"));
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return platform::unexpected(Error::io(staging.string() + ": " + ec.message()));
  const auto* db_entry = usable("data.db");
  if (!db_entry) return platform::unexpected(invalid("备份缺少 data.db"));
  ExtractedBackup out;
  out.database = staging / "data.db";
  QM_CHECK(
      extract_entry(*zip, *db_entry, out.database, true, [](std::string why) { return Error::io("data.db: " + why); }));
  if (const auto* ls = usable("localstorage.json")) {
    if (ls->size > kMaxLocalStorage) return platform::unexpected(invalid("localstorage.json 过大"));
    auto text = zip->read(*ls, kMaxLocalStorage);
    if (!text) return platform::unexpected(Error::io("localstorage.json: " + text.error()));
    if (!platform::text::is_valid_utf8(*text))
      return platform::unexpected(Error::io("stream did not contain valid UTF-8"));
    QM_CHECK(validate_localstorage(*text));
    out.local_storage = std::move(*text);
  }
  if (out.local_storage.has_value() != manifest.includes.local_storage)
    return platform::unexpected(invalid("界面设置与备份清单不一致"));
  out.ebooks = manifest.includes.ebooks;
  out.manifest = std::move(manifest);
  return out;
}

Result<size_t> extract_backup_ebooks(const fs::path& archive, const fs::path& destination) {
  QM_CHECK(openable(archive));
  auto zip = platform::zip::Reader::open_file(archive);
  if (!zip) return platform::unexpected(invalid("不是有效的备份文件（zip 容器损坏）"));
  size_t count = 0;
  for (const auto& entry : zip->entries()) {
    // Every entry must open, books or not: an archive with an entry that cannot be read back is no backup
    // of ours.
    if (auto opened = zip->open_entry(entry); !opened) return platform::unexpected(Error::zip(opened.error()));
    // The stored bytes, where a NUL is still a NUL.
    if (!enclosed(entry.raw_name)) return platform::unexpected(invalid("备份中含非法路径"));
    if (symlink_entry(entry)) return platform::unexpected(invalid("备份中含符号链接"));
    std::string name = entry.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    if (name.size() <= 7 || name.compare(0, 7, "ebooks/") != 0) continue;
    std::string rest = name.substr(7);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    auto relative = ebook::safe_relpath(rest);
    if (!relative) return platform::unexpected(invalid("备份中含非法电子书路径"));
    if (name.back() == '/') continue;
    fs::path target = destination / *relative;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return platform::unexpected(Error::io(target.parent_path().string() + ": " + ec.message()));
    // Flushed here, so that the marker written after the books never stands beside truncated files.
    QM_CHECK(extract_entry(*zip, entry, target, true, [](std::string why) { return Error::zip(why); }));
    ++count;
  }
  return count;
}

}  // namespace tidewell_core::backup
