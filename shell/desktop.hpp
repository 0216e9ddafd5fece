#pragma once
// The GTK and WebKit side of the Shell: one frameless main window with its web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/setup.hpp"
#include "app/shell.hpp"
#include "platform/secrets/secrets.hpp"
#include "shell/placement.hpp"

namespace quillmoor_shell {

struct Settings {
  std::string identifier;
  std::string version;
  bool automation = false;  // a valid test profile and a process started by WebDriver
  // Under a test profile with QUILLMOOR_TEST_BLANK_PAGE=1: the window shows an empty document instead of the
  // interface, so that the benchmark can weigh the interface against the bare shell of the same process.
  bool blank_page = false;
};

inline constexpr const char* app_origin = "app://localhost";
inline constexpr const char* bridge_world = "quillmoor";

bool on_app_origin(const char* uri);

class DesktopShell : public tidewell_app_lib::Shell {
 public:
  explicit DesktopShell(Settings settings);

  // Context, schemes and bridge; before set-up, so that the page can never find them missing.
  void prepare();
  void attach(tidewell_app_lib::Application* application) { application_ = application; }
  // The interface packages' runtime slot; none before set-up, when the window is served the built-in files.
  tidewell_app_lib::ui_update::Slot ui_updates() const { return application_ ? application_->ui_updates : nullptr; }
  // Creates the main window and loads the page. Fails with the shell's text.
  tidewell_app_lib::ShellResult create_main_window();
  // Runs the loop until the window closes or an exit or a restart is asked; the result is the exit code.
  int run();
  bool restart_requested() const { return restart_; }
  // Replaces the process with a new start of the program; answers the exit code only when that failed.
  int restart();

  void emit(std::string_view event, const tidewell_app_lib::Json& payload) override;
  void run_on_main(std::function<void()> work) override;
  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::shared_ptr<platform::secrets::Sealer> sealer() override;
  bool has_main_window() override { return window_ != nullptr; }
  tidewell_app_lib::ShellResult show_main() override;
  tidewell_app_lib::ShellResult hide_main() override;
  tidewell_app_lib::ShellResult minimize_main() override;
  tidewell_app_lib::ShellResult reload_main() override;
  tidewell_app_lib::ShellResult set_window_icon(bool dark) override;
  bool has_tray() override { return tray_; }
  void request_restart() override;
  void request_exit(int code) override;

  void set_tray(bool present) { tray_ = present; }
  tidewell_app_lib::Application* application() { return application_; }
  WebKitWebView* view() { return view_; }
  GtkWindow* window() { return window_; }
  const Settings& settings() const { return settings_; }
  const std::filesystem::path& cache_dir() const { return cache_dir_; }
  // Without the rule that keeps frames off the schemes (not compiled yet, or refused), no frame shows a web page.
  bool frames_may_show_pages() const { return frame_rules_; }

  // The window moved, was resized, maximised or made full screen.
  void window_changed() { placement_.changed(window_, maximized, fullscreen); }

  // Bridge (bridge.cpp).
  // Takes the text that jsc_value_to_string gave (freed with g_free once read).
  void handle_invoke(std::shared_ptr<char> text, WebKitScriptMessageReply* reply, JSCContext* context);
  void send_to_page(const char* event_name, const tidewell_app_lib::Json& detail);

  // Window state that the page's title bar asks about.
  bool maximized = false;
  bool fullscreen = false;
  GdkEvent* last_press = nullptr;  // the press that a window move starts from
  std::string last_clicked_link;

 private:
  void install_bridge();
  void install_schemes();
  // Keeps every frame below the top one off the custom schemes, once WebKit has compiled the rule.
  void install_frame_rules();
  void connect_view_signals();
  // Called as the view is destroyed: nothing reaches it, its content manager or its signals afterwards.
  void forget_view();
  void connect_window_signals();
  using Respond = std::function<void(tidewell_app_lib::Json, tidewell_app_lib::Reply)>;
  void dispatch_call(platform::Expected<tidewell_app_lib::Json, std::string> parsed, const Respond& respond);

  Settings settings_;
  std::filesystem::path data_dir_;
  std::filesystem::path cache_dir_;
  tidewell_app_lib::Application* application_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<platform::secrets::Sealer> sealer_;
  bool tray_ = false;
  bool frame_rules_ = false;
  bool restart_ = false;
  int exit_code_ = 0;
  PlacementKeeper placement_;
};

// Shell operations that the interface calls under "plugin:" names (bridge.cpp). Answers through `done`.
void shell_operation(DesktopShell& shell, const std::string& name, const tidewell_app_lib::Json& args,
                     std::function<void(tidewell_app_lib::Reply)> done);
// Opens mailto:, tel:, http: and https: addresses with the desktop's handler; refuses every other.
tidewell_app_lib::ShellResult open_external(GtkWindow* parent, const std::string& url);

}  // namespace quillmoor_shell
