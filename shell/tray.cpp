#include "shell/tray.hpp"

#include <dlfcn.h>

#include <fstream>

#include "shell/assets.hpp"

namespace quillmoor_shell {
namespace {

using NewFn = void* (*)(const char*, const char*, int);
using SetIntFn = void (*)(void*, int);
using SetMenuFn = void (*)(void*, GtkMenu*);
using SetTextFn = void (*)(void*, const char*);

bool watcher_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  bool owned = false;
  if (reply) {
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    owned = value;
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  g_object_unref(bus);
  return owned;
}

void show_item(GtkMenuItem*, DesktopShell* shell) { (void)shell->show_main(); }

void quit_item(GtkMenuItem*, DesktopShell* shell) {
  if (auto* app = shell->application(); app && app->state) app->state->quitting = true;
  shell->request_exit(0);
}

}  // namespace

platform::Expected<void, std::string> setup_tray(DesktopShell& shell) {
  // The indicator accepts an icon without any tray host, so the host is asked for first.
  if (!watcher_present()) return platform::unexpected(std::string("no tray host watches the session bus"));
  void* library = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) library = dlopen("libappindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return platform::unexpected(std::string("no indicator library: ") + dlerror());
  auto create = reinterpret_cast<NewFn>(dlsym(library, "app_indicator_new"));
  auto set_status = reinterpret_cast<SetIntFn>(dlsym(library, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<SetMenuFn>(dlsym(library, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<SetTextFn>(dlsym(library, "app_indicator_set_title"));
  auto set_theme_path = reinterpret_cast<SetTextFn>(dlsym(library, "app_indicator_set_icon_theme_path"));
  if (!create || !set_status || !set_menu)
    return platform::unexpected(std::string("the indicator library is incomplete"));

  // The indicator takes its icon by name from a folder.
  std::filesystem::path icons = shell.cache_dir() / "tray";
  std::error_code ec;
  std::filesystem::create_directories(icons, ec);
  if (auto png = embedded_file("icon:icon-light.png")) {
    std::ofstream(icons / "quillmoor-tray.png", std::ios::binary).write(png->data(), static_cast<long>(png->size()));
  }
  void* indicator = create("main-tray", "quillmoor-tray", 0 /* application status */);
  if (!indicator) return platform::unexpected(std::string("the tray icon could not be created"));
  if (set_theme_path) set_theme_path(indicator, icons.c_str());
  if (set_title) set_title(indicator, "Quillmoor");

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("显示 Quillmoor");
  GtkWidget* quit = gtk_menu_item_new_with_label("退出");
  g_signal_connect(show, "activate", G_CALLBACK(show_item), &shell);
  g_signal_connect(quit, "activate", G_CALLBACK(quit_item), &shell);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  set_menu(indicator, GTK_MENU(menu));
  set_status(indicator, 1 /* active */);
  shell.set_tray(true);
  return {};
}

}  // namespace quillmoor_shell
