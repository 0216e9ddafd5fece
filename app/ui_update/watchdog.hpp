#pragma once
#include <chrono>

#include "app/shell.hpp"
#include "app/ui_update/runtime.hpp"

namespace tidewell_app_lib::ui_update {

inline constexpr std::chrono::seconds kWatchdogDelay{45};

// One watchdog step: rolls back a trial that was not confirmed and reloads the window when it did.
void watchdog_step(const Slot& slot, Shell& shell);
// Runs `watchdog_step` once, after `delay`, on a thread of its own; says so on stderr when no thread can be had.
void start_watchdog(Slot slot, Shell& shell, std::chrono::seconds delay = kWatchdogDelay);

}  // namespace tidewell_app_lib::ui_update
