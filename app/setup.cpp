#include "app/setup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>

#include "app/refresh_tasks.hpp"
#include "app/ui_update/watchdog.hpp"
#include "build_config.hpp"
#include "core/backup/backup.hpp"
#include "core/feed/proxy_setting.hpp"
#include "core/store/schema.hpp"
#include "platform/files/files.hpp"
#include "platform/files/regular.hpp"
#include "platform/http/proxy.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib {
namespace {

std::optional<std::string> valid_test_profile() {
  const char* value = std::getenv("QUILLMOOR_TEST_PROFILE");
  if (!value) return std::nullopt;
  std::string_view v(value);
  if (v.empty() || v.size() > 48) return std::nullopt;
  for (char c : v) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
  }
  return std::string(v);
}

// Deletes the thumbnail cache when it holds more than 800 entries; the writer recreates it.
void clean_thumbnail_cache(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return;
  size_t count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    ++count;
  }
  if (count > 800) std::filesystem::remove_all(directory, ec);
}

// A window test that watches a rollback sets QUILLMOOR_TEST_WATCHDOG_SECONDS (1 to 45) to wait less than the whole
// delay. Outside a test profile the variable is ignored, so no user setting can shorten a package's trial.
std::chrono::seconds watchdog_delay() {
  const char* value = std::getenv("QUILLMOOR_TEST_WATCHDOG_SECONDS");
  if (!value || !valid_test_profile()) return ui_update::kWatchdogDelay;
  std::string_view v(value);
  if (v.empty() || v.size() > 2) return ui_update::kWatchdogDelay;
  int seconds = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return ui_update::kWatchdogDelay;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > ui_update::kWatchdogDelay.count()) return ui_update::kWatchdogDelay;
  return std::chrono::seconds(seconds);
}

// The descriptor that a restart handed over (`hand_over_instance_lock`), when the environment names one that is open
// on this very lock file.
int handed_over_lock(const std::filesystem::path& lock_file) {
  const char* value = std::getenv(kHandedOverLock);
  if (!value || !*value) return -1;
  char* end = nullptr;
  errno = 0;
  long fd = std::strtol(value, &end, 10);
  if (errno != 0 || *end != '\0' || fd < 0 || fd > INT_MAX) return -1;
  struct stat held {};
  struct stat file {};
  if (::fstat(static_cast<int>(fd), &held) != 0 || ::stat(lock_file.c_str(), &file) != 0) return -1;
  if (held.st_dev != file.st_dev || held.st_ino != file.st_ino) return -1;
  return static_cast<int>(fd);
}

SetupFailure stop(const std::string& text, const tidewell_core::Error& error) {
  return {fmt::format("{}: {}", text, error.debug()), SetupFailure::Kind::StopsStartUp};
}

SetupFailure stop(const std::string& text) { return {text, SetupFailure::Kind::StopsStartUp}; }

}  // namespace

std::string shell_failure(const std::string& error) { return "Tidewell 运行失败: " + error; }

std::string SetupFailure::said() const { return kind == Kind::FailsSetUp ? shell_failure(message) : message; }

std::string application_identifier() {
  auto profile = valid_test_profile();
  return profile ? "com.tidewell.app.qa-" + *profile : "com.tidewell.app";
}

bool test_profile_active() { return valid_test_profile().has_value(); }

platform::Expected<std::unique_ptr<Application>, SetupFailure> set_up(Shell& shell) {
  std::filesystem::path dir = shell.app_data_dir();
  if (dir.empty()) return platform::unexpected(stop("无法定位 app_data_dir"));

  auto app = std::make_unique<Application>();
  {
    auto runtime = ui_update::Runtime::open(dir / "ui-updates", build_config::version, build_config::update_key);
    std::lock_guard lock(app->ui_updates->mutex);
    app->ui_updates->runtime.emplace(std::move(runtime));
  }

  if (!platform::tasks::spawn_thread([cache = dir / "thumb_cache"] { clean_thumbnail_cache(cache); }))
    return platform::unexpected(stop("failed to spawn thread"));

  // Every instance holds the instance lock shared while it runs; a staged restore swaps the database only when
  // this instance could take it exclusively, so no running instance ever loses its files. Otherwise the restore
  // stays staged for a start that finds itself alone.
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  // After a restart the old process's lock is still held, through the descriptor it handed over (looked for before
  // the lock file is opened again, which could otherwise reuse a stale number). Taken shared here before that one
  // is let go, the lock is never free between the two processes.
  int handed = handed_over_lock(dir / "instance.lock");
  auto instance = platform::files::FileLock::open(dir / "instance.lock");
  if (!instance) return platform::unexpected(SetupFailure{"无法打开实例锁: " + instance.error()});
  if (handed >= 0) {
    auto shared = instance->change(platform::files::FileLock::Mode::Shared, true);
    ::close(handed);
    if (!shared) return platform::unexpected(SetupFailure{"无法打开实例锁: " + shared.error()});
  }
  auto alone = instance->change(platform::files::FileLock::Mode::Exclusive);
  if (!alone) return platform::unexpected(SetupFailure{"无法打开实例锁: " + alone.error()});
  // Restored data comes from outside, so it is also held to this version's schema before anything uses it.
  auto opened = [&](bool restored) -> platform::Expected<tidewell_core::store::Store, SetupFailure> {
    auto store = tidewell_core::store::Store::open(dir / "tidewell.db", shell.sealer());
    if (!store) return platform::unexpected(stop("打开数据库失败", store.error()));
    if (auto fit = restored ? tidewell_core::store::check_schema(*store) : tidewell_core::Result<void>{}; !fit)
      return platform::unexpected(stop("打开数据库失败", fit.error()));
    if (auto feed = store->ensure_official_feed(); !feed)
      return platform::unexpected(stop("初始化官方公告订阅源失败", feed.error()));
    return std::move(*store);
  };
  std::optional<platform::Expected<tidewell_core::store::Store, SetupFailure>> store;
  if (*alone == platform::files::FileLock::Outcome::Taken) {
    if (auto restored = tidewell_core::backup_restore::apply_pending(dir); !restored)
      return platform::unexpected(
          SetupFailure{"备份恢复失败，原数据已保留，请重新打开应用：" + restored.error().display()});
    tidewell_core::backup_restore::remove_leftovers(dir);
    // The first start on restored data opens it while still alone, so that the data can still be moved back.
    if (tidewell_core::backup_restore::restore_unconfirmed(dir)) {
      store = opened(true);
      if (*store) {
        (void)tidewell_core::backup_restore::confirm_restore(dir);
      } else {
        // Restored data that this version cannot set up would stop every start from now on; the data from before
        // the restore is still at hand, so it goes back.
        std::string why = store->error().message;
        store.reset();
        if (auto undone = tidewell_core::backup_restore::undo_restore(dir); !undone)
          return platform::unexpected(
              SetupFailure{"恢复的备份无法打开，退回原数据也失败：" + why + "；" + undone.error().display()});
        return platform::unexpected(SetupFailure{"恢复的备份无法打开，已退回恢复前的数据，请重新打开应用：" + why});
      }
    }
  }
  if (auto shared = instance->change(platform::files::FileLock::Mode::Shared, true); !shared)
    return platform::unexpected(SetupFailure{"无法打开实例锁: " + shared.error()});

  if (!store) store = opened(false);
  if (!*store) return platform::unexpected(store->error());
  tidewell_core::store::Store live = std::move(**store);

  // Unsealing a manual proxy URL may wait on the keyring, which must not happen on the main thread. Without a
  // thread for it the start stops: going on without the proxy would send the user's traffic around it.
  auto read = std::make_shared<std::promise<std::optional<std::string>>>();
  auto proxy = read->get_future();
  if (!platform::tasks::spawn_thread([read, &live] { read->set_value(tidewell_core::feed::startup_proxy(live)); }))
    return platform::unexpected(stop("failed to spawn thread"));
  platform::http::set_proxy_url(proxy.get());
  auto fetcher = tidewell_core::feed::Fetcher::create();
  if (!fetcher) return platform::unexpected(stop("创建 HTTP 客户端失败", fetcher.error()));

  auto close_to_tray = live.get_setting("close_to_tray");
  app->state = std::make_unique<AppState>(std::move(live));
  app->state->fetcher = std::move(*fetcher);
  app->state->close_to_tray = close_to_tray && *close_to_tray == std::optional<std::string>("1");
  app->state->ui_updates = app->ui_updates;
  app->state->instance_lock = std::move(*instance);
  register_commands(app->commands);
  return app;
}

platform::Expected<std::string, std::string> hand_over_instance_lock(const std::filesystem::path& data_dir) {
  // Opened without close-on-exec: this is the descriptor that outlives the exec.
  auto file = platform::files::open_regular_for_writing(data_dir / "instance.lock", {false});
  if (!file) return platform::unexpected(platform::files::describe(data_dir / "instance.lock", file.error()));
  // The close-on-exec flag comes off: this descriptor is the one the new process takes over.
  int fd = file->release();
  if (::fcntl(fd, F_SETFD, 0) != 0) {
    int code = errno;
    ::close(fd);
    return platform::unexpected(platform::files::os_error(code));
  }
  // This process holds the lock shared, so no other can hold it exclusively and the shared one is granted.
  auto shared = platform::files::try_lock(fd, platform::files::FileLock::Mode::Shared);
  if (!shared || *shared != platform::files::FileLock::Outcome::Taken) {
    ::close(fd);
    return platform::unexpected(shared ? std::string("the instance lock is held exclusively") : shared.error());
  }
  return fmt::format("{}={}", kHandedOverLock, fd);
}

void start_background(Application& app, Shell& shell) {
  ui_update::start_watchdog(app.ui_updates, shell, watchdog_delay());
  spawn_scheduler(*app.state, shell);
  spawn_preload(*app.state, shell);
}

}  // namespace tidewell_app_lib
