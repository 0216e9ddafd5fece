#pragma once
// The one object per process that decides which interface is served and makes every change of the update state.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/ui_update/state.hpp"
#include "platform/json/json.hpp"
#include "ui-update/package.hpp"

namespace tidewell_app_lib::ui_update {

using quillmoor_ui_update::package::VerifiedPackage;
template <class T>
using Checked = platform::Expected<T, std::string>;

inline constexpr uint32_t kApiVersion = 1;
inline constexpr const char* kNoLock = "当前实例无法写入更新 / Updates are unavailable in this instance";

struct Status {
  bool enabled = false;
  std::string shell_version;
  std::string bundled_version;
  std::string active_version;
  std::optional<std::string> pending_version;
  std::optional<std::string> rollback_reason;
  uint64_t running_revision = 0;
  bool restart_required = false;
  bool can_rollback = false;
};
platform::json::Json to_json(const Status& status);

// Takes the exclusive advisory lock on an open file without waiting.
Checked<void> acquire_lock(int fd);

class Runtime {
 public:
  static Runtime open(std::filesystem::path dir, std::string shell_version, std::string_view public_key);
  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  Checked<VerifiedPackage> load(const Installed& package) const;
  Checked<Status> stage(std::string_view bytes);
  Status status() const;
  Checked<void> confirm(uint64_t revision);
  Checked<Status> rollback();
  Checked<Status> set_enabled(bool enabled);
  Checked<bool> failed_boot();

  const std::string& shell_version() const { return shell_version_; }
  const std::string& public_key() const { return public_key_; }
  const Lifecycle& lifecycle() const { return lifecycle_; }
  // False also in fallback mode, when open could not use the stored state.
  bool enabled() const { return lifecycle_.enabled; }
  const std::shared_ptr<const VerifiedPackage>& running_package() const { return running_; }

 private:
  Runtime() = default;
  void fall_back(const std::string& why);

  std::filesystem::path dir_;
  std::string shell_version_;
  std::string public_key_;
  Lifecycle lifecycle_;
  std::shared_ptr<const VerifiedPackage> running_;
  int lock_fd_ = -1;
  bool restart_required_ = false;
};

// Shared by the asset provider, the commands and the watchdog; filled once at set-up, never emptied.
struct RuntimeSlot {
  std::mutex mutex;
  std::optional<Runtime> runtime;
};
using Slot = std::shared_ptr<RuntimeSlot>;

}  // namespace tidewell_app_lib::ui_update
