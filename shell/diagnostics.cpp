#include "shell/diagnostics.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <iterator>
#include <optional>

#include "platform/expected.hpp"
#include "platform/files/regular.hpp"

namespace quillmoor_shell {
namespace {

constexpr std::uintmax_t rotate_above = 524288;

std::optional<RuntimeLog> process_log;
std::terminate_handler previous_terminate = nullptr;

std::string env_or_unknown(const char* name) {
  const char* value = getenv(name);
  if (!value || !g_utf8_validate(value, -1, nullptr)) return "unknown";
  return value;
}

void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      what = "uncaught exception of an unknown type";
    }
  }
  if (process_log) process_log->record("panic " + what);
  if (previous_terminate) previous_terminate();
  std::abort();
}

// true: switched off; false: this WebKit has no such feature; error: why it could not be applied.
platform::Expected<bool, std::string> use_display_refresh(WebKitSettings* settings) {
  void* library = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY);
  if (!library) return platform::unexpected(std::string(dlerror()));
  struct Closer {
    void* library;
    ~Closer() { dlclose(library); }
  } closer{library};
  using GetAll = void* (*)(void);
  using Length = gsize (*)(void*);
  using Get = void* (*)(void*, gsize);
  using Identifier = const char* (*)(void*);
  using SetEnabled = void (*)(WebKitSettings*, void*, gboolean);
  using GetEnabled = gboolean (*)(WebKitSettings*, void*);
  using Unref = void (*)(void*);
  auto get_all = reinterpret_cast<GetAll>(dlsym(library, "webkit_settings_get_all_features"));
  if (!get_all) return false;
  const char* names[] = {"webkit_feature_list_get_length",      "webkit_feature_list_get",
                         "webkit_feature_get_identifier",       "webkit_settings_set_feature_enabled",
                         "webkit_settings_get_feature_enabled", "webkit_feature_list_unref"};
  void* symbols[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    dlerror();  // clears an earlier error, so that the text below is this lookup's
    symbols[i] = dlsym(library, names[i]);
    if (!symbols[i]) {
      const char* why = dlerror();
      return platform::unexpected(std::string(why ? why : names[i]));
    }
  }
  auto length = reinterpret_cast<Length>(symbols[0]);
  auto get = reinterpret_cast<Get>(symbols[1]);
  auto identifier = reinterpret_cast<Identifier>(symbols[2]);
  auto set_enabled = reinterpret_cast<SetEnabled>(symbols[3]);
  auto get_enabled = reinterpret_cast<GetEnabled>(symbols[4]);
  auto unref = reinterpret_cast<Unref>(symbols[5]);
  void* list = get_all();
  if (!list) return platform::unexpected(std::string("WebKit feature list is null"));
  platform::Expected<bool, std::string> outcome = false;
  for (gsize i = 0, n = length(list); i < n; ++i) {
    void* feature = get(list, i);
    if (!feature) continue;
    const char* id = identifier(feature);
    if (!id || std::string_view(id) != "PreferPageRenderingUpdatesNear60FPS") continue;
    set_enabled(settings, feature, FALSE);
    if (get_enabled(settings, feature))
      outcome = platform::unexpected(std::string("WebKit retained PreferPageRenderingUpdatesNear60FPS=true"));
    else
      outcome = true;
    break;
  }
  unref(list);
  return outcome;
}

struct Termination {
  std::string label;
  RuntimeLog log;
  bool reloaded = false;
};

std::string reason_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "Crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "ExceededMemoryLimit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "TerminatedByApi";
  }
  return "__Unknown(" + std::to_string(static_cast<int>(reason)) + ")";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Termination* state) {
  state->log.record("webview=" + state->label + " web-process-terminated reason=" + reason_name(reason));
  if (reason != WEBKIT_WEB_PROCESS_CRASHED || state->reloaded) return;
  state->reloaded = true;
  state->log.record("scheduling one renderer reload; unsaved UI state may be lost");
  GWeakRef* weak = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak, view);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* ref = static_cast<GWeakRef*>(data);
        if (GObject* alive = static_cast<GObject*>(g_weak_ref_get(ref))) {
          webkit_web_view_reload(WEBKIT_WEB_VIEW(alive));
          g_object_unref(alive);
        }
        return G_SOURCE_REMOVE;
      },
      weak,
      +[](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
      });
}

}  // namespace

void RuntimeLog::record(const std::string& message) const {
  fprintf(stderr, "[linux-runtime] %s\n", message.c_str());
  std::lock_guard guard(*lock_);
  // Anything but a regular file in the log's place (a pipe would hold every start up) leaves the record on
  // standard error alone.
  auto file = platform::files::open_regular_for_append(file_);
  if (!file) return;
  std::time_t now = std::time(nullptr);
  std::string line = std::to_string(now < 0 ? 0 : now) + " pid=" + std::to_string(getpid()) + " " + message + "\n";
  (void)platform::files::write_all(*file, line);
}

void install_diagnostics(const std::filesystem::path& data_dir, const std::string& version, WebKitWebView* view,
                         const std::string& label) {
  std::error_code ec;
  std::filesystem::path logs = data_dir / "logs";
  std::filesystem::create_directories(logs, ec);
  std::filesystem::path current = logs / "linux-runtime.log";
  (void)platform::files::set_aside_when_over(current, logs / "linux-runtime.previous.log", rotate_above);
  process_log.emplace(current);
  const RuntimeLog& log = *process_log;
  std::string webkit = std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                       "." + std::to_string(webkit_get_micro_version());
  log.record("start app=" + version + " webkit=" + webkit + " session=" + env_or_unknown("XDG_SESSION_TYPE") +
             " desktop=" + env_or_unknown("XDG_CURRENT_DESKTOP"));
  previous_terminate = std::set_terminate(on_terminate);
  if (!view) return;
  if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
    auto outcome = use_display_refresh(settings);
    std::string text = !outcome   ? "could not apply: " + outcome.error()
                       : *outcome ? "disabled; rendering follows the display clock"
                                  : "not exposed by this WebKit; engine defaults retained";
    log.record("webview=" + label + " PreferPageRenderingUpdatesNear60FPS " + text);
  }
  auto* state = new Termination{label, log, false};
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(on_terminated), state,
      +[](gpointer data, GClosure*) { delete static_cast<Termination*>(data); }, GConnectFlags(0));
}

}  // namespace quillmoor_shell
