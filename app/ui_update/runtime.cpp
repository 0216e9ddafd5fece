/*
 * Keeps the installed interface packages on disk and the record of which one runs. `open` takes
 * the folder's lock, loads the record, drops packages older than the shell and loads the chosen
 * one; when set-up fails, the runtime it returns serves the built-in interface. Later operations
 * change a copy of the lifecycle, save it and only then take it over, so a failed save leaves the
 * one in memory unchanged. A staged package waits for the next start, and its trial ends with
 * `confirm` or a rollback. No mutex is taken here; `local_asset` and `download_ui_update` hold the
 * slot's while they use a runtime.
 */
#include "app/ui_update/runtime.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/bounded_read.hpp"
#include "platform/files/files.hpp"

namespace tidewell_app_lib::ui_update {
namespace {

using platform::unexpected;
namespace pkg = quillmoor_ui_update::package;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// The revision alone names the file: revision 12 is "ui-12.qmupdate", and staging 12 again writes
// to the same path.
std::filesystem::path package_path(const std::filesystem::path& dir, uint64_t revision) {
  return dir / fmt::format("ui-{}.qmupdate", revision);
}

// A recorded package is older than the shell when its version without pre-release orders below the shell's.
bool older_than(const std::optional<Installed>& package, const quillmoor_ui_update::Semver& shell) {
  if (!package) return false;
  auto v = quillmoor_ui_update::parse_semver(package->version);
  // A version that cannot be parsed counts as not older; if that package is chosen, `load` judges
  // it.
  if (!v) return false;
  // Semver orders 2.0.0-beta.1 below 2.0.0, so without this a shell 2.0.0 would drop a
  // 2.0.0-beta.1 package.
  v->pre.clear();
  return *v < shell;
}

}  // namespace

platform::json::Json to_json(const Status& s) {
  platform::json::Json out = platform::json::Json::object();
  out["enabled"] = s.enabled;
  out["shellVersion"] = s.shell_version;
  out["bundledVersion"] = s.bundled_version;
  out["activeVersion"] = s.active_version;
  out["pendingVersion"] = s.pending_version ? platform::json::Json(*s.pending_version) : nullptr;
  out["rollbackReason"] = s.rollback_reason ? platform::json::Json(*s.rollback_reason) : nullptr;
  out["runningRevision"] = s.running_revision;
  out["restartRequired"] = s.restart_required;
  out["canRollback"] = s.can_rollback;
  return out;
}

// On failure the descriptor still belongs to the caller, which is why `open` closes it.
Checked<void> acquire_lock(int fd) {
  auto outcome = platform::files::try_lock(fd, platform::files::FileLock::Mode::Exclusive);
  if (!outcome) return unexpected("无法初始化更新文件锁 / Cannot initialize update file lock: " + outcome.error());
  if (*outcome == platform::files::FileLock::Outcome::Busy)
    return unexpected(std::string("另一个窗口正在管理更新 / Another instance is managing updates"));
  return {};
}

// Leaving -1 behind keeps the moved-from object's destructor from closing the descriptor that the
// new owner's lock depends on.
Runtime::Runtime(Runtime&& o) noexcept
    : dir_(std::move(o.dir_)),
      shell_version_(std::move(o.shell_version_)),
      public_key_(std::move(o.public_key_)),
      lifecycle_(std::move(o.lifecycle_)),
      running_(std::move(o.running_)),
      lock_fd_(std::exchange(o.lock_fd_, -1)),
      restart_required_(o.restart_required_) {}

Runtime& Runtime::operator=(Runtime&& o) noexcept {
  if (this != &o) {
    // Gives up the lock held so far. The self-assignment test matters here, since this would
    // otherwise close the descriptor that is to be kept.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    dir_ = std::move(o.dir_);
    shell_version_ = std::move(o.shell_version_);
    public_key_ = std::move(o.public_key_);
    lifecycle_ = std::move(o.lifecycle_);
    running_ = std::move(o.running_);
    lock_fd_ = std::exchange(o.lock_fd_, -1);
    restart_required_ = o.restart_required_;
  }
  return *this;
}

Runtime::~Runtime() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Off in memory only: the file keeps the stored choice until an operation of this instance saves again.
void Runtime::fall_back(const std::string& why) {
  // `lock_fd_` is left alone. A runtime that fell back before it had the lock refuses `stage`,
  // `rollback` and `set_enabled`; one that fell back later can still carry them out.
  running_.reset();
  lifecycle_.enabled = false;
  lifecycle_.rollback_reason = "小更新暂不可用，使用内置界面 / Using bundled UI: " + why;
}

Runtime Runtime::open(std::filesystem::path dir, std::string shell_version, std::string_view public_key) {
  Runtime rt;
  rt.dir_ = std::move(dir);
  rt.shell_version_ = std::move(shell_version);
  rt.public_key_ = std::string(quillmoor_ui_update::trim_white_space(public_key));

  std::error_code ec;
  std::filesystem::create_directories(rt.dir_, ec);
  if (ec) {
    rt.fall_back(os_error(ec.value()));
    return rt;
  }
  auto lock_file = platform::files::open_regular_for_writing(rt.dir_ / "running.lock", {});
  if (!lock_file) {
    rt.fall_back(lock_file.error().kind == platform::files::ReadFailure::Kind::Os
                     ? os_error(lock_file.error().code)
                     : platform::files::describe(rt.dir_ / "running.lock", lock_file.error()));
    return rt;
  }
  // From here the descriptor is closed by hand. It goes into `lock_fd_` only once the lock is
  // held, because the other methods read a value of 0 or more as holding it.
  int fd = lock_file->release();
  if (auto locked = acquire_lock(fd); !locked) {
    ::close(fd);
    rt.fall_back(locked.error());
    return rt;
  }
  rt.lock_fd_ = fd;
  // Read only under the lock, since another instance might be changing the record until then.
  rt.lifecycle_ = Lifecycle::load(rt.dir_);

  auto shell = quillmoor_ui_update::parse_semver(rt.shell_version_);
  if (!shell) {
    rt.fall_back(shell.error());
    return rt;
  }
  auto& life = rt.lifecycle_;
  bool dropped = false;
  // Done before `boot` chooses, so that an upgraded shell's own interface wins over an older
  // package: shell 3.0.0 drops an active 2.4.0 but keeps a 3.0.0. The trial belongs to the active
  // package and goes with it.
  if (older_than(life.active, *shell)) {
    life.active.reset();
    life.trial = false;
    dropped = true;
  }
  // Does not set `dropped`: the previous package was only a reserve, so losing it changes nothing
  // the user sees.
  if (older_than(life.previous, *shell)) life.previous.reset();
  if (older_than(life.pending, *shell)) {
    life.pending.reset();
    dropped = true;
  }
  if (dropped) life.rollback_reason = "安装新版后已使用更新的内置界面 / Using the newer bundled UI after upgrading";

  if (auto chosen = life.boot()) {
    auto loaded = rt.load(*chosen);
    if (loaded) {
      rt.running_ = std::make_shared<const VerifiedPackage>(std::move(*loaded));
    } else {
      life.rollback("资源包不可用，已恢复 / Update rejected: " + loaded.error());
      // `active` is read again because the rollback changed the record. The package it now names
      // gets one attempt; if that fails too, the built-in interface is served.
      if (life.active) {
        auto restored = rt.load(*life.active);
        if (restored) {
          rt.running_ = std::make_shared<const VerifiedPackage>(std::move(*restored));
        } else {
          life.active.reset();
        }
      }
    }
  }
  // If the decisions above cannot be saved, the loaded package is dropped again, so none runs on a
  // record that the next start would not find.
  if (auto saved = life.save(rt.dir_); !saved) rt.fall_back(saved.error());
  return rt;
}

// Verifies the file at every load, since it may have changed on disk after `stage` checked it.
Checked<VerifiedPackage> Runtime::load(const Installed& package) const {
  auto path = package_path(dir_, package.revision);
  using Kind = platform::files::ReadFailure::Kind;
  auto bytes = platform::files::read_regular_file(path, pkg::kMaxPackageBytes);
  if (!bytes && bytes.error().kind == Kind::TooLarge) return unexpected(std::string("Package is too large"));
  if (!bytes && bytes.error().kind == Kind::Os) return unexpected(os_error(bytes.error().code));
  if (!bytes) return unexpected(platform::files::describe(path, bytes.error()));
  auto verified = pkg::verify_package(*bytes, public_key_, shell_version_, kApiVersion);
  if (!verified) return unexpected(verified.error());
  // A package can verify and still not be the recorded one, such as "ui-12.qmupdate" holding
  // revision 11.
  if (verified->manifest.revision != package.revision || verified->manifest.version != package.version)
    return unexpected(std::string("Package metadata does not match state"));
  return std::move(*verified);
}

Checked<Status> Runtime::stage(std::string_view bytes) {
  if (lock_fd_ < 0) return unexpected(std::string(kNoLock));
  auto verified = pkg::verify_package(bytes, public_key_, shell_version_, kApiVersion);
  if (!verified) return unexpected(verified.error());
  Lifecycle next = lifecycle_;
  Installed package{verified->manifest.version, verified->manifest.revision};
  if (auto staged = next.stage(package); !staged) return unexpected(staged.error());
  // The file is written before the record that names it. If saving fails, the old record stays in
  // force and the new file is merely left over.
  if (auto written = durable_write(dir_ / "package.tmp", package_path(dir_, package.revision), bytes); !written)
    return unexpected(written.error());
  if (auto saved = next.save(dir_); !saved) return unexpected(saved.error());
  lifecycle_ = std::move(next);
  // `running_` is untouched; the package is loaded by a later `open`.
  restart_required_ = true;
  return status();
}

Status Runtime::status() const {
  Status s;
  s.enabled = lifecycle_.enabled;
  s.shell_version = shell_version_;
  s.bundled_version = shell_version_;
  s.active_version = running_ ? running_->manifest.version : shell_version_;
  if (lifecycle_.pending) s.pending_version = lifecycle_.pending->version;
  s.rollback_reason = lifecycle_.rollback_reason;
  // 0 stands for the built-in interface, and `confirm` uses the same convention.
  s.running_revision = running_ ? running_->manifest.revision : 0;
  s.restart_required = restart_required_;
  // A pending package is enough, because `rollback` can cancel it before it has run.
  s.can_rollback = running_ != nullptr || lifecycle_.pending.has_value();
  return s;
}

Checked<void> Runtime::confirm(uint64_t revision) {
  uint64_t running = running_ ? running_->manifest.revision : 0;
  // Refuses a late answer: if revision 12 was replaced by 11 after a timeout, a confirmation for
  // 12 no longer matches.
  if (revision != running) return unexpected(std::string("界面版本已经改变 / UI revision changed"));
  // Also with the built-in interface served (the start's save failed after the promotion): the interface that
  // answers has started, so the trial ends here rather than in a rollback by the watchdog.
  if (!lifecycle_.trial) return {};
  Lifecycle next = lifecycle_;
  next.trial = false;
  if (auto saved = next.save(dir_); !saved) return unexpected(saved.error());
  lifecycle_ = std::move(next);
  return {};
}

Checked<Status> Runtime::rollback() {
  if (lock_fd_ < 0) return unexpected(std::string(kNoLock));
  Lifecycle next = lifecycle_;
  // A pending package beside an active one that is not on trial is simply withdrawn, and the
  // active one stays. With nothing pending, or with a trial open, the active package itself is
  // given up.
  if (!next.pending || next.trial) {
    next.rollback("已准备恢复上一可用界面 / Previous working UI will load after restart");
  } else {
    next.pending.reset();
    next.rollback_reason = "已取消待更新界面 / Pending UI update cancelled";
  }
  if (auto saved = next.save(dir_); !saved) return unexpected(saved.error());
  lifecycle_ = std::move(next);
  restart_required_ = true;
  return status();
}

Checked<Status> Runtime::set_enabled(bool enabled) {
  if (lock_fd_ < 0) return unexpected(std::string(kNoLock));
  Lifecycle next = lifecycle_;
  next.enabled = enabled;
  // An unconfirmed package is given up now, so that turning updates on again does not bring it
  // back as the active one.
  if (!enabled && next.trial)
    next.rollback("小更新已关闭，未确认的新界面已回退 / Updates disabled; unconfirmed UI discarded");
  if (auto saved = next.save(dir_); !saved) return unexpected(saved.error());
  lifecycle_ = std::move(next);
  // With no package running or recorded, the built-in interface is served either way and a restart
  // would change nothing.
  restart_required_ = running_ != nullptr || lifecycle_.active.has_value() || lifecycle_.pending.has_value();
  return status();
}

// Answers true when the trial was given up and false when none was open, in which case nothing
// changes. Unlike `rollback`, it replaces `running_` at once instead of waiting for a restart.
Checked<bool> Runtime::failed_boot() {
  if (!lifecycle_.trial) return false;
  if (lock_fd_ < 0) return unexpected(std::string(kNoLock));
  Lifecycle next = lifecycle_;
  next.rollback("新界面启动超时，已自动恢复 / UI startup timed out; restored working version");
  std::shared_ptr<const VerifiedPackage> package;
  // Loaded before the save, so that a package that fails to load is also taken out of the record.
  // `package` then stays null, which means the built-in interface.
  if (next.active) {
    auto loaded = load(*next.active);
    if (loaded) {
      package = std::make_shared<const VerifiedPackage>(std::move(*loaded));
    } else {
      next.active.reset();
    }
  }
  if (auto saved = next.save(dir_); !saved) return unexpected(saved.error());
  lifecycle_ = std::move(next);
  running_ = std::move(package);
  return true;
}

}  // namespace tidewell_app_lib::ui_update
