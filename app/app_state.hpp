#pragma once
// The application-wide state that every command body receives.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "app/ui_update/runtime.hpp"
#include "core/feed/fetcher.hpp"
#include "core/store/store.hpp"

namespace tidewell_app_lib {

struct AppState {
  explicit AppState(tidewell_core::store::Store s) : store(std::move(s)) {}

  tidewell_core::store::Store store;
  // Set by set-up before any command runs.
  std::optional<tidewell_core::feed::Fetcher> fetcher;
  std::shared_ptr<std::atomic<bool>> classify_cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> classify_running = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> close_to_tray{false};
  std::atomic<bool> quitting{false};
  // The interface-update runtime, shared with the asset provider and the watchdog.
  ui_update::Slot ui_updates;
};

}  // namespace tidewell_app_lib
