// The shell's own operations that the interface calls: window, dialogs, opener, version. Any other "plugin:"
// name is refused.
#include "shell/desktop.hpp"

namespace quillmoor_shell {
namespace {

using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const Json& f : options["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("")).c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const Json& ext : f["extensions"])
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct DialogCall {
  bool multiple = false;
  std::function<void(Reply)> done;
};

void dialog_done(GtkNativeDialog* dialog, int response, DialogCall* call) {
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    if (call->multiple) {
      result = Json::array();
      for (GSList* f = files; f; f = f->next) result.push_back(static_cast<const char*>(f->data));
    } else if (files) {
      result = static_cast<const char*>(files->data);
    }
    g_slist_free_full(files, g_free);
  }
  call->done(result);
  delete call;
  g_object_unref(dialog);
}

void file_dialog(DesktopShell& shell, bool save, const Json& args, std::function<void(Reply)> done) {
  Json options =
      args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
  bool directory = options.value("directory", false);
  bool multiple = !save && options.value("multiple", false);
  auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                     : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                : std::string("Quillmoor");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), shell.window(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
      std::filesystem::path path = options["defaultPath"].get<std::string>();
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
  }
  if (!directory) add_filters(chooser, options);
  auto* call = new DialogCall{multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(dialog_done), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Reply refused(const std::string& name) { return platform::unexpected(name + " not allowed"); }

}  // namespace

tidewell_app_lib::ShellResult open_external(GtkWindow* parent, const std::string& url) {
  bool allowed = url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
                 url.starts_with("https://");
  if (!allowed) return platform::unexpected("the address " + url + " is not allowed");
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return platform::unexpected(why);
  }
  return {};
}

void shell_operation(DesktopShell& shell, const std::string& name, const Json& args, std::function<void(Reply)> done) {
  GtkWindow* window = shell.window();
  if (name == "plugin:app|version") return done(Json(shell.settings().version));
  if (name == "plugin:opener|open_url") {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
      return done(platform::unexpected(std::string("open_url needs a url")));
    auto opened = open_external(window, args["url"].get<std::string>());
    return done(opened ? Reply(Json(nullptr)) : Reply(platform::unexpected(opened.error())));
  }
  if (!name.starts_with("plugin:window|") && !name.starts_with("plugin:dialog|")) return done(refused(name));
  if (!window) return done(platform::unexpected(std::string("Main window is unavailable")));
  if (name == "plugin:dialog|open") return file_dialog(shell, false, args, std::move(done));
  if (name == "plugin:dialog|save") return file_dialog(shell, true, args, std::move(done));
  // Each operation answers under its own name alone: a dialog name never reaches a window operation.
  if (!name.starts_with("plugin:window|")) return done(refused(name));
  std::string op = name.substr(std::string("plugin:window|").size());
  if (op == "start_dragging") {
    GdkEvent* press = shell.last_press;
    if (!press) return done(platform::unexpected(std::string("no pointer press to move the window from")));
    gtk_window_begin_move_drag(window, static_cast<int>(press->button.button), static_cast<int>(press->button.x_root),
                               static_cast<int>(press->button.y_root), press->button.time);
  } else if (op == "internal_toggle_maximize" || op == "toggle_maximize") {
    shell.maximized ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  } else if (op == "minimize") {
    gtk_window_iconify(window);
  } else if (op == "maximize") {
    gtk_window_maximize(window);
  } else if (op == "unmaximize") {
    gtk_window_unmaximize(window);
  } else if (op == "set_fullscreen") {
    bool value = args.is_object() && args.value("value", false);
    value ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window);
  } else if (op == "is_fullscreen") {
    return done(Json(shell.fullscreen));
  } else if (op == "is_maximized") {
    return done(Json(shell.maximized));
  } else if (op == "close") {
    gtk_window_close(window);
  } else {
    return done(refused(name));
  }
  done(Json(nullptr));
}

}  // namespace quillmoor_shell
