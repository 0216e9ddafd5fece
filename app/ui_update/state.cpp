/*
 * Turns the update record into JSON and back, replaces the stored copy in one step, and moves
 * packages between the record's slots. A package enters through `stage` as pending, `boot` makes
 * it active on trial with the former one kept as previous, and `rollback` returns to that one.
 * These three change memory alone, so the caller has to `save` for the change to outlive the
 * process. A `trial` still set at the next `boot` marks a start that was not completed.
 */
#include "app/ui_update/state.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/bounded_read.hpp"
#include "ui-update/strict_json.hpp"

namespace tidewell_app_lib::ui_update {
namespace {

using Json = platform::json::Json;
namespace sj = quillmoor_ui_update::strict_json;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

Json installed_json(const std::optional<Installed>& i) {
  if (!i) return nullptr;
  Json out = Json::object();
  out["version"] = i->version;
  out["revision"] = i->revision;
  return out;
}

// Negative or fractional revisions fail `is_number_unsigned`, and further members are ignored. On
// failure `out` keeps its value.
bool read_installed(const Json& v, std::optional<Installed>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_object() || !v.contains("version") || !v.contains("revision")) return false;
  if (!v["version"].is_string() || !v["revision"].is_number_unsigned()) return false;
  out = Installed{v["version"].get<std::string>(), v["revision"].get<uint64_t>()};
  return true;
}

}  // namespace

std::string Lifecycle::serialise() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["active"] = installed_json(active);
  out["previous"] = installed_json(previous);
  out["pending"] = installed_json(pending);
  out["trial"] = trial;
  out["highestRevision"] = highest_revision;
  out["rollbackReason"] = rollback_reason ? Json(*rollback_reason) : Json(nullptr);
  // With `replace`, invalid UTF-8 is written as U+FFFD; the default handler would throw.
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Missing keys keep their defaults and unknown ones are skipped, but one known key of the wrong
// type rejects the whole text, so no half-read record gets out.
std::optional<Lifecycle> Lifecycle::parse(std::string_view text) {
  auto doc = sj::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  Lifecycle s;
  for (const auto& [key, v] : doc->items()) {
    if (key == "enabled" || key == "trial") {
      if (!v.is_boolean()) return std::nullopt;
      (key == "enabled" ? s.enabled : s.trial) = v.get<bool>();
    } else if (key == "highestRevision") {
      if (!v.is_number_unsigned()) return std::nullopt;
      s.highest_revision = v.get<uint64_t>();
    } else if (key == "rollbackReason") {
      if (v.is_null()) {
        s.rollback_reason.reset();
      } else if (v.is_string()) {
        s.rollback_reason = v.get<std::string>();
      } else {
        return std::nullopt;
      }
    } else if (key == "active" || key == "previous" || key == "pending") {
      auto& slot = key == "active" ? s.active : key == "previous" ? s.previous : s.pending;
      if (!read_installed(v, slot)) return std::nullopt;
    }
  }
  return s;
}

Lifecycle Lifecycle::load(const std::filesystem::path& dir) {
  using Kind = platform::files::ReadFailure::Kind;
  auto content = platform::files::read_regular_file(dir / "state.json", 16'384);
  // Only a file that does not exist counts as a first start, with no reason to show.
  if (!content && content.error().kind == Kind::Os && content.error().code == ENOENT) return {};
  Lifecycle invalid;
  invalid.rollback_reason = kInvalidState;
  // Too large, unreadable, or no regular file at all (a pipe there is never waited on).
  if (!content) return invalid;
  auto parsed = parse(*content);
  return parsed ? *parsed : invalid;
}

// The text for a file that could not be opened: the system's own words where it has them.
static std::string open_error(const platform::files::ReadFailure& failure) {
  using Kind = platform::files::ReadFailure::Kind;
  switch (failure.kind) {
    case Kind::Directory:
      return os_error(EISDIR);
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return os_error(EFBIG);
    case Kind::Os:
      break;
  }
  return os_error(failure.code);
}

platform::Expected<void, std::string> durable_write(const std::filesystem::path& temp,
                                                    const std::filesystem::path& target, std::string_view data) {
  auto opened = platform::files::open_regular_for_writing(temp, {true, platform::files::WriteMode::Existing::Truncate});
  if (!opened) return platform::unexpected(open_error(opened.error()));
  int fd = opened->release();
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // `close` may overwrite errno, so the cause is saved first.
      int code = errno;
      ::close(fd);
      return platform::unexpected(os_error(code));
    }
    // A file system that takes nothing and gives no reason would take nothing on every try.
    if (n == 0) {
      ::close(fd);
      return platform::unexpected(std::string("failed to write whole buffer"));
    }
    // A write may be partial: if 6 of 10 bytes are taken, the next try sends 4 from offset 6.
    done += static_cast<size_t>(n);
  }
  // Must come before the rename, or a power cut could leave the target's name on a file whose data
  // never reached the disk.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return platform::unexpected(os_error(code));
  }
  if (::close(fd) != 0) return platform::unexpected(os_error(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return platform::unexpected(os_error(errno));
  // The new file is already in place, so failing to open or flush the directory is not reported as
  // a failed write.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

platform::Expected<void, std::string> Lifecycle::save(const std::filesystem::path& dir) const {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return platform::unexpected(os_error(ec.value()));
  return durable_write(dir / "state.tmp", dir / "state.json", serialise());
}

// With active 5, previous 4 and `trial` set, the rollback makes 4 active, drops any pending
// package and 4 is returned. An empty result means no package is to be run.
std::optional<Installed> Lifecycle::boot() {
  if (trial)
    rollback("上次界面启动未完成，已恢复可用版本 / Previous UI did not finish starting; restored working version");
  // Tested after the rollback, so an unfinished trial is undone even while updates are disabled.
  if (!enabled) return std::nullopt;
  auto taken = std::move(pending);
  // A moved-from optional still holds a value, so without the reset a hollow package would stay
  // pending.
  pending.reset();
  if (taken) {
    previous = active;
    active = std::move(taken);
    trial = true;
  }
  return active;
}

platform::Expected<void, std::string> Lifecycle::stage(const Installed& package) {
  if (!enabled) return platform::unexpected(std::string("小更新已关闭 / UI updates are disabled"));
  // With a highest revision of 7, 7 is refused and 8 accepted. `rollback` leaves this number
  // alone, so a package that was rolled back cannot be staged again under its revision.
  if (package.revision <= highest_revision)
    return platform::unexpected(
        std::string("该资源包已使用或版本较旧 / This update was already installed or is older"));
  highest_revision = package.revision;
  pending = package;
  rollback_reason.reset();
  return {};
}

// Uses up `previous`: a second call in a row leaves no active package.
void Lifecycle::rollback(std::string reason) {
  active = std::move(previous);
  previous.reset();
  pending.reset();
  trial = false;
  rollback_reason = std::move(reason);
}

}  // namespace tidewell_app_lib::ui_update
