#include "app/ui_update/watchdog.hpp"

#include <cstdio>

#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib::ui_update {

void watchdog_step(const Slot& slot, Shell& shell) {
  bool rolled_back = false;
  {
    std::lock_guard lock(slot->mutex);
    if (!slot->runtime) return;
    auto result = slot->runtime->failed_boot();
    if (!result) {
      std::fprintf(stderr, "UI rollback failed: %s\n", result.error().c_str());
    } else {
      rolled_back = *result;
    }
  }
  // The reload asks the asset provider, which takes the mutex again.
  if (rolled_back) shell.run_on_main([&shell] { (void)shell.reload_main(); });
}

void start_watchdog(Slot slot, Shell& shell, std::chrono::seconds delay) {
  bool started = platform::tasks::spawn_thread([slot = std::move(slot), &shell, delay] {
    // A quit before the delay leaves the boot unjudged, as the process ending there would.
    if (platform::tasks::sleep_for(delay)) watchdog_step(slot, shell);
  });
  // Unjudged, a trial stays on until this process ends, and the next start rolls it back as one that never
  // finished starting.
  if (!started)
    std::fprintf(stderr,
                 "UI boot watchdog could not start: no thread to run it; an unconfirmed UI is rolled back "
                 "at the next start\n");
}

}  // namespace tidewell_app_lib::ui_update
