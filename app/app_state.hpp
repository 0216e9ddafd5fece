#pragma once
// The application-wide state that every command body receives.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/turns.hpp"
#include "app/ui_update/runtime.hpp"
#include "core/feed/fetcher.hpp"
#include "core/feed/icons.hpp"
#include "core/store/store.hpp"
#include "core/wemp/client.hpp"
#include "platform/files/files.hpp"

namespace tidewell_app_lib {

// The gathering-service client for the base text last asked for (as received, before normalising). Every
// gathering command runs its whole call as one turn of `turns`, so their requests never interleave and they
// are served in the order they came; the client is touched only inside a turn.
struct WempSlot {
  Turns turns;
  std::optional<std::pair<std::string, tidewell_core::wemp::WempClient>> client;
};

struct AppState {
  explicit AppState(tidewell_core::store::Store s) : store(std::move(s)) {}

  tidewell_core::store::Store store;
  // Set by set-up before any command runs.
  std::optional<tidewell_core::feed::Fetcher> fetcher;
  std::shared_ptr<tidewell_core::feed::IconAttempts> icon_attempts =
      std::make_shared<tidewell_core::feed::IconAttempts>();
  // Where refreshes hand their icon lookups; tests pass one with their own runner.
  std::shared_ptr<tidewell_core::feed::IconQueue> icon_queue = std::make_shared<tidewell_core::feed::IconQueue>();
  std::shared_ptr<std::atomic<bool>> classify_cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> classify_running = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> close_to_tray{false};
  std::atomic<bool> quitting{false};
  // The interface-update runtime, shared with the asset provider and the watchdog.
  ui_update::Slot ui_updates;
  WempSlot wemp;
  // Held shared for the life of the process; a restart hands it to the new process (`hand_over_instance_lock`).
  platform::files::FileLock instance_lock;
  // The wait between attempts to reach a local service; empty: sleep. Tests pass their own.
  std::function<void(std::chrono::milliseconds)> service_pause;
};

}  // namespace tidewell_app_lib
