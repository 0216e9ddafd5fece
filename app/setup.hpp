#pragma once
// The set-up hook and what the shell needs of the application layer.
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/commands/table.hpp"
#include "app/shell.hpp"
#include "platform/expected.hpp"

namespace tidewell_app_lib {

// How a set-up step failed: it failed set-up (the shell reports the text as its own failure to run) or it
// stopped start-up (the text alone). Either way the start ends with `kFailedStart`.
struct SetupFailure {
  enum class Kind { FailsSetUp, StopsStartUp };
  std::string message;
  Kind kind = Kind::FailsSetUp;

  // The line the process writes on standard error before it ends.
  std::string said() const;
};

// The exit status of a start that could not run.
inline constexpr int kFailedStart = 101;
// What the process says when the shell could not run, the failure of a set-up step among it.
std::string shell_failure(const std::string& error);

struct Application {
  std::unique_ptr<AppState> state;
  CommandTable commands;
  // Filled at set-up; the shell hands it to the asset provider (`ui_update::local_asset`).
  ui_update::Slot ui_updates = std::make_shared<ui_update::RuntimeSlot>();
};

// Runs the set-up steps up to and including AppState (restore, database, announcements feed, proxy, fetcher,
// close-to-tray). Windows, tray and diagnostics are the shell's; `start_background` starts the tasks after them.
platform::Expected<std::unique_ptr<Application>, SetupFailure> set_up(Shell& shell);
void start_background(Application& app, Shell& shell);

// A restart hands the instance lock to the new process, so that no other start finds the data unguarded while this
// process ends and the next one begins. This opens a second descriptor on the lock, holding it shared and kept open
// across exec, and answers the environment entry that names it for the new process's set-up, which takes the lock
// over before it lets the descriptor go.
inline constexpr const char* kHandedOverLock = "QUILLMOOR_INSTANCE_LOCK_FD";
platform::Expected<std::string, std::string> hand_over_instance_lock(const std::filesystem::path& data_dir);

// Every command of the program, registered by area.
void register_commands(CommandTable& commands);

// The profile-specific application identifier: "com.tidewell.app", or with ".qa-<profile>" for a valid
// QUILLMOOR_TEST_PROFILE (1 to 48 ASCII letters, digits and hyphens).
std::string application_identifier();
bool test_profile_active();

}  // namespace tidewell_app_lib
