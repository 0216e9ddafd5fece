#pragma once
// The desktop as the application layer knows it. The GTK and WebKit side in shell/ implements it; the test
// driver implements it without a window.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/json/json.hpp"
#include "platform/secrets/secrets.hpp"

namespace tidewell_app_lib {

using Json = platform::json::Json;
using ShellResult = platform::Expected<void, std::string>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Pushes a named event to the page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Queues work on the main thread.
  virtual void run_on_main(std::function<void()> work) = 0;

  virtual std::filesystem::path app_data_dir() const = 0;
  // Where credentials are sealed: the desktop's Secret Service, or a key file.
  virtual std::shared_ptr<platform::secrets::Sealer> sealer() = 0;

  // The main window. Each fails with the shell's text, "Main window is unavailable" when there is none.
  virtual bool has_main_window() = 0;
  virtual ShellResult show_main() = 0;
  virtual ShellResult hide_main() = 0;
  virtual ShellResult minimize_main() = 0;
  virtual ShellResult reload_main() = 0;
  virtual ShellResult set_window_icon(bool dark) = 0;

  virtual bool has_tray() = 0;
  // Both are queued to the event loop; the caller's reply goes out first.
  virtual void request_restart() = 0;
  virtual void request_exit(int code) = 0;
};

}  // namespace tidewell_app_lib
