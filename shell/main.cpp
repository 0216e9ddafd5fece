// The process entry: builds the context on a thread with an 8 MiB stack, applies the test profile, sets the
// application up and runs the window's event loop on the main thread.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/setup.hpp"
#include "build_config.hpp"
#include "platform/tasks/pool.hpp"
#include "shell/assets.hpp"
#include "shell/desktop.hpp"
#include "shell/diagnostics.hpp"
#include "shell/tray.hpp"

namespace {

using quillmoor_shell::Settings;

// How long a quit waits for the work under way. Every transfer, child process and pause ends on the stop
// request within a second; what is left is a database write or a keyring call finishing.
constexpr std::chrono::milliseconds kQuitWait{5000};

struct ContextJob {
  std::optional<Settings> settings;
  bool automation_requested = false;
};

// WebDriver tells the program that it starts where its inspector server listens.
bool started_by_webdriver() {
  const char* server = getenv("WEBKIT_INSPECTOR_SERVER");
  return server && *server;
}

void* build_context(void* data) {
  pthread_setname_np(pthread_self(), "gen-context");
  auto* job = static_cast<ContextJob*>(data);
  try {
    Settings settings;
    settings.identifier = tidewell_app_lib::application_identifier();
    settings.version = build_config::version;
    settings.automation = job->automation_requested && tidewell_app_lib::test_profile_active();
    const char* blank = getenv("QUILLMOOR_TEST_BLANK_PAGE");
    settings.blank_page = tidewell_app_lib::test_profile_active() && blank && std::string_view(blank) == "1";
    (void)quillmoor_shell::page_policy();  // hashes every embedded script once
    job->settings = std::move(settings);
  } catch (const std::exception& e) {
    fprintf(stderr, "creating the generated context failed: %s\n", e.what());
  }
  return nullptr;
}

// The start could not go on: one line on standard error, and the status of a failed start.
int start_failed(const std::string& said) {
  fprintf(stderr, "%s\n", said.c_str());
  return tidewell_app_lib::kFailedStart;
}

// " NAME" of the display asked for, empty when none is named.
std::string display_name() {
  const char* name = gdk_get_display_arg_name();
  if (!name) name = getenv("DISPLAY");
  return name && *name ? std::string(" ") + name : "";
}

// How long the display may take to answer; a test profile may shorten it.
std::chrono::milliseconds display_wait() {
  const char* wait = getenv("QUILLMOOR_TEST_DISPLAY_WAIT_MS");
  if (wait && tidewell_app_lib::test_profile_active()) {
    char* end = nullptr;
    long ms = std::strtol(wait, &end, 10);
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(20'000);
}

// Opens the display. One that takes the connection and never answers would hold the start for ever, since the
// display connection has no time-out of its own: after `wait` the start ends as it does without a display.
bool open_display(int* argc, char*** argv, std::chrono::milliseconds wait) {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  // Named before the display is opened: the watchdog reads nothing that opening it changes.
  const char* env = getenv("DISPLAY");
  std::string named = env && *env ? std::string(" ") + env : "";
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (answered.wait_for(lock, wait, [&] { return done; })) return;
    std::string said = tidewell_app_lib::shell_failure("cannot open display" + named + ": it did not answer within " +
                                                       std::to_string((wait.count() + 999) / 1000) + " s");
    fprintf(stderr, "%s\n", said.c_str());
    fflush(stderr);
    _Exit(tidewell_app_lib::kFailedStart);
  });
  bool opened = gtk_init_check(argc, argv);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  answered.notify_all();
  watchdog.join();
  return opened;
}

int run(Settings settings) {
  quillmoor_shell::DesktopShell shell(std::move(settings));
  shell.prepare();
  auto application = tidewell_app_lib::set_up(shell);
  if (!application) return start_failed(application.error().said());
  tidewell_app_lib::Application& app = **application;
  shell.attach(&app);
  if (auto made = shell.create_main_window(); !made) return start_failed(tidewell_app_lib::shell_failure(made.error()));
  if (auto tray = quillmoor_shell::setup_tray(shell); !tray) {
    if (app.state) app.state->close_to_tray = false;
    fprintf(stderr, "System tray is unavailable: %s\n", tray.error().c_str());
  }
  quillmoor_shell::install_diagnostics(shell.app_data_dir(), shell.settings().version, shell.view(), "main");
  tidewell_app_lib::start_background(app, shell);
  int code = shell.run();
  // The loop has ended, but commands, scheme requests and background work may still be running on the
  // application's state, its store and this shell. They are asked to stop and waited for before any of those
  // goes. Nothing is flushed: what was answered is already committed.
  bool stopped = platform::tasks::process_tasks().stop(kQuitWait);
  if (shell.restart_requested()) return shell.restart();
  if (!stopped) {
    // Tearing the state down under a task would crash; leaving at once is what a kill would do, and the
    // database's log keeps it consistent.
    fprintf(stderr, "quit: work still running after %lld s; leaving without tearing down\n",
            static_cast<long long>(kQuitWait.count() / 1000));
    fflush(stderr);
    _Exit(code);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  ContextJob job;
  job.automation_requested = started_by_webdriver();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_context, &job) != 0) {
    fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 101;
  }
  pthread_attr_destroy(&attributes);
  if (int error = pthread_join(thread, nullptr); error != 0) {
    fprintf(stderr, "failed to join thread: %s\n", strerror(error));
    return 101;
  }
  if (!job.settings) return 101;
  // gtk_init would end the process itself, with a status of its own, when there is no display.
  if (!open_display(&argc, &argv, display_wait())) {
    return start_failed(tidewell_app_lib::shell_failure("cannot open display" + display_name()));
  }
  return run(std::move(*job.settings));
}
