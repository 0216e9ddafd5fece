// Backup, restore and export commands. Backup operations never overlap: a second one fails at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/setup.hpp"
#include "app/shell.hpp"
#include "build_config.hpp"
#include "core/backup/backup.hpp"
#include "core/export/export.hpp"
#include "core/export/notes.hpp"
#include "core/text/unicode.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/files/bounded_read.hpp"
#include "platform/files/files.hpp"
#include "platform/text/encoding.hpp"

namespace tidewell_app_lib {
namespace {

namespace fs = std::filesystem;
using Checked = platform::Expected<Json, std::string>;
using tidewell_core::to_err;

// Taken with try_lock, never waited for. It covers export, import and cancelling a restore; the
// two status reads, the confirmation and the article and marks exports do not take it.
std::mutex busy;
constexpr const char* kBusy = "备份操作正在进行 / Backup operation in progress";

platform::Expected<fs::path, std::string> app_data(Shell& shell) {
  fs::path dir = shell.app_data_dir();
  if (dir.empty()) return platform::unexpected(std::string("无法定位 app_data_dir"));
  return dir;
}

// Only an absolute XDG_CACHE_HOME counts, as the XDG rules ask. With XDG_CACHE_HOME="cache" and
// HOME="/home/u" the base is /home/u/.cache. If neither variable helps, the call fails rather than
// write relative to the working directory.
platform::Expected<fs::path, std::string> cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (xdg && *xdg == '/')
    base = xdg;
  else if (home && *home)
    base = fs::path(home) / ".cache";
  else
    return platform::unexpected(std::string("无法定位 app_cache_dir"));
  return base / application_identifier();
}

// Goes through the manifest's own JSON text, so the reply has the same keys as manifest_json
// writes. Text that does not parse gives a null reply instead of an error.
Json manifest_reply(const tidewell_core::backup::BackupManifest& m) {
  return platform::json::parse(tidewell_core::backup::manifest_json(m)).value_or(Json());
}

// The common part of export_backup and prepare_backup_export. The lock is held until return, so it
// covers the whole export, and every early return frees it.
Checked run_export(Shell& shell, const std::string& path, bool include_ebooks,
                   const std::optional<std::string>& local_storage) {
  std::unique_lock lock(busy, std::try_to_lock);
  if (!lock) return platform::unexpected(std::string(kBusy));
  QM_CHECK(export_path_given(path));
  auto dir = app_data(shell);
  if (!dir) return platform::unexpected(dir.error());
  auto manifest =
      tidewell_core::backup::export_backup(*dir, path, include_ebooks, local_storage, build_config::version);
  if (!manifest) return platform::unexpected(to_err(manifest.error()));
  return manifest_reply(*manifest);
}

}  // namespace

// Outside the unnamed namespace because areas.hpp declares it for other exports too. The trimmed
// text is only tested: a path with blanks around a real name passes and is used as given.
platform::Expected<void, std::string> export_path_given(const std::string& path) {
  if (tidewell_core::text::trim(path).empty())
    return platform::unexpected(std::string("缺少导出路径 / Export path is required"));
  return {};
}

void register_backup_commands(CommandTable& commands) {
  commands.add("export_backup", {"path", "includeEbooks", "localstorageJson"},
               [](Shell& shell, std::string path, bool include_ebooks, std::optional<std::string> local_storage) {
                 return run_export(shell, path, include_ebooks, local_storage);
               });

  commands.add("prepare_backup_export", {"includeEbooks", "localstorageJson"},
               [](Shell& shell, bool include_ebooks, std::optional<std::string> local_storage) -> Checked {
                 auto cache = cache_dir();
                 if (!cache) return platform::unexpected(cache.error());
                 std::error_code ec;
                 // A directory that already exists sets no error here, so only a real failure ends
                 // the command.
                 fs::create_directories(*cache, ec);
                 if (ec) return platform::unexpected(ec.message());
                 // The path goes back to the page as JSON text, which has to be UTF-8. The export
                 // is given the converted text as well, so the file written and the path reported
                 // are the same even if the folder's name had invalid bytes.
                 std::string target = platform::text::to_valid_utf8((*cache / "quillmoor-export.qmbackup").string());
                 // The file name is the same every time. The lock inside run_export keeps two
                 // calls from writing it at once: the second gets kBusy.
                 auto done = run_export(shell, target, include_ebooks, local_storage);
                 if (!done) return done;
                 return Json(target);
               });

  commands.add("import_backup", {"path"}, [](Shell& shell, std::string path) -> Checked {
    // The same lock as for exporting, so a restore is not prepared while a backup of the same data
    // folder is being written.
    std::unique_lock lock(busy, std::try_to_lock);
    if (!lock) return platform::unexpected(std::string(kBusy));
    auto dir = app_data(shell);
    if (!dir) return platform::unexpected(dir.error());
    auto manifest = tidewell_core::backup_restore::prepare(*dir, path, shell.sealer());
    if (!manifest) return platform::unexpected(to_err(manifest.error()));
    return manifest_reply(*manifest);
  });

  commands.add("cancel_backup_restore", {}, [](Shell& shell) -> Checked {
    // Fails with kBusy while import_backup is still preparing, so a restore can be cancelled only
    // once its preparation has ended.
    std::unique_lock lock(busy, std::try_to_lock);
    if (!lock) return platform::unexpected(std::string(kBusy));
    auto dir = app_data(shell);
    if (!dir) return platform::unexpected(dir.error());
    if (auto done = tidewell_core::backup_restore::cancel(*dir); !done)
      return platform::unexpected(to_err(done.error()));
    return Json(nullptr);
  });

  // Takes no lock, so it answers even while a long export or import is running.
  commands.add_sync("backup_status", {}, [](Shell& shell) -> Checked {
    auto dir = app_data(shell);
    if (!dir) return platform::unexpected(dir.error());
    return Json{{"pending", tidewell_core::backup_restore::pending(*dir)}};
  });

  commands.add_sync("pending_localstorage", {}, [](Shell& shell) -> Checked {
    auto dir = app_data(shell);
    if (!dir) return platform::unexpected(dir.error());
    // Reading leaves the file in place; only confirm_localstorage_restore removes it. If the page
    // stops between the two calls, it gets the same content at the next start.
    fs::path file = *dir / "pending-localstorage.json";
    // The file system's own words for any failure but a missing file. Read on the main thread, so anything but a
    // regular file (a pipe would never answer) is refused unread.
    auto read = platform::files::read_regular_file(file, tidewell_core::backup::kMaxLocalStorage);
    using Kind = platform::files::ReadFailure::Kind;
    // No file means that nothing waits to be restored, which is the normal case, so the answer is
    // null and not an error.
    if (!read && read.error().kind == Kind::Os && read.error().code == ENOENT) return Json(nullptr);
    if (!read) return platform::unexpected(platform::files::reason(read.error()));
    std::string value = std::move(*read);
    // Invalid text is refused, not repaired: a mended copy would put back something other than
    // what was saved.
    if (!platform::text::is_valid_utf8(value))
      return platform::unexpected(std::string("stream did not contain valid UTF-8"));
    return Json(value);
  });

  commands.add_sync("confirm_localstorage_restore", {}, [](Shell& shell) -> Checked {
    auto dir = app_data(shell);
    if (!dir) return platform::unexpected(dir.error());
    fs::path file = *dir / "pending-localstorage.json";
    std::error_code ec;
    // A file that is already gone counts as success, so the page may confirm twice.
    if (fs::exists(file, ec)) {
      fs::remove(file, ec);
      if (ec) return platform::unexpected(ec.message());
    }
    return Json(nullptr);
  });

  commands.add("export_articles", {"scope", "feedId", "format", "path"},
               [](AppState& app, std::string scope, std::optional<int64_t> feed_id, std::string format,
                  std::string path) -> Checked {
                 tidewell_core::exports::Scope chosen;
                 // Only "feed" and "starred" change the scope. Any other word leaves it at its
                 // defaults without an error, and feed_id is ignored unless the scope is "feed".
                 if (scope == "feed") {
                   if (!feed_id) return platform::unexpected(std::string("缺少 feed_id"));
                   chosen.feed_id = feed_id;
                 } else if (scope == "starred") {
                   chosen.starred = true;
                 }
                 // Format and path are checked before the export starts, so a bad argument leaves
                 // nothing written.
                 auto parsed = tidewell_core::exports::parse_format(format);
                 if (!parsed) return platform::unexpected(to_err(parsed.error()));
                 QM_CHECK(export_path_given(path));
                 auto report = tidewell_core::exports::export_articles(app.store, chosen, *parsed, path);
                 if (!report) return platform::unexpected(to_err(report.error()));
                 return Json{{"files", report->files}, {"path", report->path}};
               });

  commands.add("export_marks", {"scope", "articleId", "format", "path"},
               [](AppState& app, std::string scope, std::optional<int64_t> article_id, std::string format,
                  std::string path) -> Checked {
                 namespace notes = tidewell_core::marks_export;
                 // The scope word and the article id are judged together by the parser, which can
                 // refuse them; export_articles above does that check by hand.
                 auto chosen = notes::MarksScope::parse(scope, article_id);
                 if (!chosen) return platform::unexpected(to_err(chosen.error()));
                 auto parsed = tidewell_core::exports::parse_format(format);
                 if (!parsed) return platform::unexpected(to_err(parsed.error()));
                 QM_CHECK(export_path_given(path));
                 auto report = notes::export_marks(app.store, *chosen, *parsed, path);
                 if (!report) return platform::unexpected(to_err(report.error()));
                 return Json{{"files", report->files}, {"marks", report->marks}, {"path", report->path}};
               });

  commands.add("prepare_marks_export", {"scope", "articleId", "format"},
               [](AppState& app, std::string scope, std::optional<int64_t> article_id, std::string format) -> Checked {
                 namespace notes = tidewell_core::marks_export;
                 auto chosen = notes::MarksScope::parse(scope, article_id);
                 if (!chosen) return platform::unexpected(to_err(chosen.error()));
                 auto parsed = tidewell_core::exports::parse_format(format);
                 if (!parsed) return platform::unexpected(to_err(parsed.error()));
                 // Takes no path: the finished export comes back in memory with a suggested file
                 // name, and saving it is left to the caller. Its bytes are sent as base64 because
                 // JSON text cannot carry arbitrary bytes, which makes them about a third longer:
                 // 3 bytes become 4 characters.
                 auto prepared = notes::prepare_marks_export(app.store, *chosen, *parsed);
                 if (!prepared) return platform::unexpected(to_err(prepared.error()));
                 return Json{{"files", prepared->files},
                             {"marks", prepared->marks},
                             {"filename", prepared->filename},
                             {"data_base64", platform::crypto::base64_encode(prepared->data)}};
               });
}

}  // namespace tidewell_app_lib
