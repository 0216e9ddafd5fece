// Commands of the application shell: tray, window and restart.
#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/shell.hpp"

namespace tidewell_app_lib {

void register_shell_commands(CommandTable& commands) {
  commands.add_sync("get_close_to_tray", {}, [](AppState& app) { return app.close_to_tray.load(); });

  commands.add(
      "set_close_to_tray", {"enabled"},
      [](AppState& app, Shell& shell, bool enabled) -> platform::Expected<void, std::string> {
        if (enabled && !shell.has_tray())
          return platform::unexpected(std::string("当前桌面环境没有可用的系统托盘 / System tray is unavailable"));
        if (auto stored = app.store.set_setting("close_to_tray", enabled ? "1" : "0"); !stored)
          return platform::unexpected(tidewell_core::to_err(stored.error()));
        app.close_to_tray = enabled;
        return {};
      });

  commands.add_sync("minimize_window", {}, [](AppState& app, Shell& shell) -> ShellResult {
    if (!shell.has_main_window()) return platform::unexpected(std::string("Main window is unavailable"));
    return app.close_to_tray ? shell.hide_main() : shell.minimize_main();
  });

  commands.add_sync("set_window_icon", {"theme"},
                    [](Shell& shell, std::string theme) { return shell.set_window_icon(theme == "dark"); });

  // The instance lock stays held until the new process has taken it over (`hand_over_instance_lock`): a start in
  // between must not apply a staged restore while this process's work still writes.
  commands.add_sync("restart_app", {}, [](Shell& shell) { shell.request_restart(); });
}

}  // namespace tidewell_app_lib
