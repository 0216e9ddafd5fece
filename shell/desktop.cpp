/*
 * Runs the main window: a borderless GTK window around one WebKit view that shows the interface.
 * prepare() builds the web context, schemes and bridge that create_main_window() needs, and run()
 * then holds the main loop until a close, an exit or a restart ends it. The signal handlers
 * receive the shell as user data and keep their state in it: the window flags, the last press and
 * the last clicked link. Work from other threads enters through run_on_main(). Once the window or
 * view is destroyed its pointer is null, and the methods here that use it test for that.
 */
#include "shell/desktop.hpp"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "build_config.hpp"
#include "shell/assets.hpp"

namespace quillmoor_shell {
namespace {

using tidewell_app_lib::ShellResult;

constexpr int edge_width = 6;  // pixels along the border that start a resize
const char* unavailable = "Main window is unavailable";

// Maps a point to the border zone it lies in, or to nothing inside the window. Corners are tested
// before sides because a corner point satisfies both. In a window 1320 wide, x = 1314 is the first
// column of the right zone (1320 - 6); with y = 3 it gives the north-east corner.
std::optional<GdkWindowEdge> edge_at(GtkWindow* window, double x, double y) {
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  int h = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  bool left = x < edge_width, right = x >= w - edge_width, top = y < edge_width, bottom = y >= h - edge_width;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// East is the one edge left for the default branch, which also gives the function a return on
// every path.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

// A maximized or fullscreen window has no border to drag, so its outermost pixels belong to the
// page. on_state keeps both flags current.
bool resizable_now(DesktopShell* shell) { return !shell->maximized && !shell->fullscreen; }

gboolean on_press(GtkWidget*, GdkEventButton* event, DesktopShell* shell) {
  // GDK reports a double click with further event types of its own, so only the plain press of the
  // primary button gets through.
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  if (resizable_now(shell)) {
    if (auto edge = edge_at(shell->window(), event->x, event->y)) {
      gtk_window_begin_resize_drag(shell->window(), *edge, event->button, static_cast<int>(event->x_root),
                                   static_cast<int>(event->y_root), event->time);
      // TRUE ends the handling here: the page never sees a press that started a resize.
      return TRUE;
    }
  }
  // The event belongs to GDK and is valid only during this handler, so a copy is kept. Each press
  // replaces and frees the one before; forget_view() frees the last.
  if (shell->last_press) gdk_event_free(shell->last_press);
  shell->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, DesktopShell* shell) {
  GdkWindow* target = gtk_widget_get_window(widget);
  auto edge = resizable_now(shell) ? edge_at(shell->window(), event->x, event->y) : std::nullopt;
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
    gdk_window_set_cursor(target, cursor);
    if (cursor) g_object_unref(cursor);
    return TRUE;  // the page would set its own cursor over ours
  }
  // Away from the border the event goes on to the page, which sets the cursor again itself.
  return FALSE;
}

// Copies the window manager's view of the window into the flags that the border handlers and the
// final placement read. The flags change only after the state has really changed, not when it is
// requested.
gboolean on_state(GtkWidget*, GdkEventWindowState* event, DesktopShell* shell) {
  shell->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  shell->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  shell->window_changed();
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, DesktopShell* shell) {
  // A configure event also arrives when the window merely moves. The last size is remembered so
  // that the page hears only of real size changes, while window_changed() is called for moves as
  // well. Starting from 0 x 0, the first event counts as a resize.
  static int last_w = 0, last_h = 0;
  if (event->width != last_w || event->height != last_h) {
    last_w = event->width;
    last_h = event->height;
    shell->emit("window:resized", {{"width", event->width}, {"height", event->height}});
  }
  shell->window_changed();
  return FALSE;
}

// FALSE lets GTK destroy the window, and the destroy handler then ends the main loop; TRUE keeps
// the window. The quitting flag is tested before close_to_tray, otherwise a quit with the tray
// option on would only hide the window.
gboolean on_delete(GtkWidget*, GdkEvent*, DesktopShell* shell) {
  auto* app = shell->application();
  if (!app || !app->state || app->state->quitting.load()) return FALSE;
  if (app->state->close_to_tray.load()) {
    gtk_widget_hide(GTK_WIDGET(shell->window()));
    return TRUE;
  }
  return FALSE;
}

// The top frame never leaves the application's origin. Frames may show web pages; everything else (a dropped
// file, another scheme) is refused, and a new window goes to the desktop's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          DesktopShell* shell) {
  // A response decision is a different WebKit class and carries no navigation action, so it must
  // leave before the cast below. FALSE leaves the decision to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    // An address of the application itself is dropped here: it gets neither a second window nor a
    // browser tab.
    if (!on_app_origin(uri)) (void)open_external(shell->window(), target);
    return TRUE;
  }
  bool web = target.starts_with("https:") || target.starts_with("http:");
  bool inert =
      target == "about:blank" || target == "about:srcdoc" || target.starts_with("blob:") || target.starts_with("data:");
  // Two separate refusals. A file: address is neither the origin, web nor inert, so it is refused
  // at any time. An https: address is refused only while frames_may_show_pages() is false.
  if ((!on_app_origin(uri) && !web && !inert) || (web && !shell->frames_may_show_pages())) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // This handler does not tell a frame's navigation from the top frame's, so the link is only
  // noted. on_load_changed compares it with the address that reaches the top frame.
  if (web && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    shell->last_clicked_link = target;
  return FALSE;
}

// A web address reaching the top frame passes the policy above (frames may load it); it is stopped here,
// before it commits, and a clicked link goes to the desktop's browser instead.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, DesktopShell* shell) {
  const char* uri = webkit_web_view_get_uri(view);
  if (on_app_origin(uri)) return;
  std::string target = uri ? uri : "";
  // Only an address equal to the noted link is handed to the browser; a navigation started by a
  // script or a form is just stopped. Clearing the note afterwards means one click cannot open a
  // second page later.
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    webkit_web_view_stop_loading(view);
    if (!target.empty() && target == shell->last_clicked_link) (void)open_external(shell->window(), target);
    shell->last_clicked_link.clear();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // A foreign page that was committed all the same is replaced by the interface.
    webkit_web_view_load_uri(view, "app://localhost/");
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, DesktopShell* shell) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && !on_app_origin(uri)) (void)open_external(shell->window(), uri);
  // Null tells WebKit that no new view was made, so the shell keeps its single view.
  return nullptr;
}

// Completes what on_script_dialog began. Only the two confirming kinds take a result, hence the
// type test before it is set. Anything but OK, including closing the dialog with the window
// manager, counts as a refusal. Closing the script dialog lets the waiting page go on, and the
// unref pairs with the ref taken when the dialog was shown.
void dialog_answered(GtkDialog* dialog, int response, WebKitScriptDialog* script) {
  if (webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(script, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(script);
  webkit_script_dialog_unref(script);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, DesktopShell* shell) {
  auto type = webkit_script_dialog_get_dialog_type(script);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;  // the view's own dialog has the entry
  // The question before leaving a page is treated as a confirmation too: it gets OK and Cancel,
  // whereas an alert gets OK alone.
  bool confirm = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // The page's text is passed as an argument to "%s". Used as the format itself, a percent sign in
  // it would be read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(
      shell->window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(script));
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillmoor");
  // The answer comes after this handler has returned, so the script dialog needs a reference of
  // its own until dialog_answered. TRUE tells WebKit that the answer is being taken care of.
  webkit_script_dialog_ref(script);
  g_signal_connect(dialog, "response", G_CALLBACK(dialog_answered), script);
  gtk_widget_show(dialog);
  return TRUE;
}

void file_chosen(GtkNativeDialog* dialog, int response, WebKitFileChooserRequest* request) {
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // The array only borrows the names from the list. It must end in a null pointer, and the names
    // may be freed only after the request has been given them.
    GPtrArray* paths = g_ptr_array_new();
    for (GSList* f = files; f; f = f->next) g_ptr_array_add(paths, f->data);
    g_ptr_array_add(paths, nullptr);
    webkit_file_chooser_request_select_files(request, reinterpret_cast<const char* const*>(paths->pdata));
    g_ptr_array_free(paths, TRUE);
    g_slist_free_full(files, g_free);
  } else {
    // Without a choice the request still has to be ended, or the page's file input would stay
    // waiting.
    webkit_file_chooser_request_cancel(request);
  }
  // Releases both references held while the dialog was open: the one added to the request in
  // on_file_chooser and the one from creating the dialog. A native dialog is no widget and no
  // parent container frees it.
  g_object_unref(request);
  g_object_unref(dialog);
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, DesktopShell* shell) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Quillmoor", shell->window(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
  g_object_ref(request);
  g_signal_connect(dialog, "response", G_CALLBACK(file_chosen), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, DesktopShell* shell) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillmoor");
  webkit_application_info_set_version(info, build_config::version_major, build_config::version_minor,
                                      build_config::version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // An automation session asks for a view to drive and gets the existing one, which
  // create_main_window() marks as controlled by automation when that setting is on.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, DesktopShell* s) -> WebKitWebView* { return s->view(); }),
                   shell);
}

}  // namespace

bool on_app_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u == app_origin || u.starts_with("app://localhost/") || u.starts_with("app://localhost?") ||
         u.starts_with("app://localhost#");
}

// Members are initialized in the order of their declaration, not of this list. settings_ must
// therefore be declared before the two folders, which read its identifier, and data_dir_ before
// placement_.
DesktopShell::DesktopShell(Settings settings)
    : settings_(std::move(settings)),
      data_dir_(std::filesystem::path(g_get_user_data_dir()) / settings_.identifier),
      cache_dir_(std::filesystem::path(g_get_user_cache_dir()) / settings_.identifier),
      placement_(data_dir_ / "window.json") {}

// Must run before create_main_window(). The context comes first because install_schemes()
// registers on it, and install_bridge() creates the content manager that the view is built with
// and that the frame rule is later added to.
void DesktopShell::prepare() {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (data_dir_ / "webview").c_str(), "base-cache-directory",
                                      (cache_dir_ / "webview").c_str(), nullptr);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  if (settings_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  install_schemes();
  install_bridge();
  install_frame_rules();
}

ShellResult DesktopShell::create_main_window() {
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The context, content manager and automation flag can be set only while the view is
  // constructed, so they are passed here and not through setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "website-policies", policies, "is-controlled-by-automation",
                                       settings_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  if (!view_) return platform::unexpected(std::string("the web view could not be created"));
  WebKitSettings* web = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(web, TRUE);
  webkit_settings_set_enable_developer_extras(web, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
  // Composited layers cost the web process about 130 MiB more with the interface (its scrolling panes and
  // overlays each get backing stores). Drawn without compositing, an open article costs 1.28 times an empty page's
  // resident memory instead of 1.42 (docs/performance.md, "Window"). What that gives up is the theme switch's view
  // transition: without compositing the view never runs the transition's update, so the interface switches the
  // theme at once (it animates only when the document carries data-view-transitions="on", which is never set).
  webkit_settings_set_hardware_acceleration_policy(web, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) return platform::unexpected(std::string("the window could not be created"));
  gtk_window_set_title(window_, "Quillmoor");
  // Without decorations the window manager offers no border to grab; on_press and on_motion supply
  // the resize edges instead.
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, 1320, 840);
  GdkGeometry minimum{};
  minimum.min_width = 960;
  minimum.min_height = 640;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, TRUE);
  // Applied after the default size and centring, so a saved placement overrides them and a first
  // start keeps them.
  if (auto saved = placement_.load()) apply_placement(window_, *saved);
  if (auto pixels = default_window_icon()) {
    // The pixels are wrapped without a copy, which is allowed because embedded files last as long
    // as the program. A row is 32 * 4 = 128 bytes.
    GBytes* bytes = g_bytes_new_static(pixels->data(), pixels->size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kDefaultIconSize, kDefaultIconSize,
                                                kDefaultIconSize * 4);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // GDK delivers only the event kinds a widget asks for; the border handlers depend on these two.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  // The handlers are connected before anything loads, so that the first navigation already passes
  // through the policy.
  connect_window_signals();
  connect_view_signals();
  // The blank page is loaded with the application's address as its base, so on_app_origin()
  // accepts it like the real page.
  if (settings_.blank_page)
    webkit_web_view_load_html(view_, "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>",
                              "app://localhost/");
  else
    webkit_web_view_load_uri(view_, "app://localhost/");
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return {};
}

void DesktopShell::connect_window_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  // A null window makes the later show, hide and minimize calls return an error instead of
  // touching a destroyed widget. Quitting the loop lets run() return.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, DesktopShell* shell) {
                     shell->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
}

void DesktopShell::connect_view_signals() {
  // The view is destroyed with its window, while events, channel messages and replies from workers may still wait
  // on the loop (a close dispatches them in the same turn). From here on they find no view and are dropped.
  g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, DesktopShell* shell) { shell->forget_view(); }), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_file_chooser), this);
  // When the page closes itself the window is destroyed directly. That raises no delete event, so
  // on_delete is not asked and the window does not go to the tray.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView* v, DesktopShell*) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   this);
}

void DesktopShell::forget_view() {
  // Cleared first, so that anything reached from the steps below already finds no view.
  view_ = nullptr;
  // The content manager would go with the view; our handler and our reference go first.
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
  // The callback that installs the compiled frame rule tests this pointer, as it may run after the
  // view is gone.
  content_ = nullptr;
  if (last_press) gdk_event_free(last_press);
  last_press = nullptr;
}

// The key file lives outside the data folder, so that it is never part of a backup.
std::shared_ptr<platform::secrets::Sealer> DesktopShell::sealer() {
  // Created on first use and then shared, so all callers hold the same sealer.
  if (!sealer_)
    sealer_ = platform::secrets::desktop_sealer(
        settings_.identifier, std::filesystem::path(g_get_user_config_dir()) / settings_.identifier / "secrets.key");
  return sealer_;
}

// On the thread that owns the main context the work is done before this returns; from another
// thread it is only queued, and the caller must not count on its effect yet. Whatever the work
// captures must stay valid until then.
void DesktopShell::run_on_main(std::function<void()> work) {
  // The loop owns the context while it runs. Work from any other thread is queued for it, never run in place:
  // once the loop has ended nobody owns the context, and GLib would run the work on the calling worker, against
  // a window that may be gone. Queued then, it simply never runs.
  if (g_main_context_is_owner(nullptr)) {
    work();
    return;
  }
  // GLib carries a plain pointer, so the function is moved to the heap. The last argument deletes
  // it when the source is removed, whether or not it ran.
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run per call; returning the opposite value would repeat the work on every turn of
        // the loop.
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// May be called from a worker. The name is copied into a string because the view passed in may be
// gone by the time the queued work runs.
void DesktopShell::emit(std::string_view event, const tidewell_app_lib::Json& payload) {
  tidewell_app_lib::Json detail = {{"event", std::string(event)}, {"payload", payload}};
  run_on_main([this, detail = std::move(detail)] { send_to_page("quillmoor:event", detail); });
}

ShellResult DesktopShell::show_main() {
  if (!window_) return platform::unexpected(std::string(unavailable));
  // The three calls cover different states: minimized, hidden by on_delete or hide_main(), and
  // behind other windows.
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return {};
}

ShellResult DesktopShell::hide_main() {
  if (!window_) return platform::unexpected(std::string(unavailable));
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

ShellResult DesktopShell::minimize_main() {
  if (!window_) return platform::unexpected(std::string(unavailable));
  gtk_window_iconify(window_);
  return {};
}

ShellResult DesktopShell::reload_main() {
  // Tests the view, not the window, because the view is what gets reloaded.
  if (!view_) return platform::unexpected(std::string(unavailable));
  webkit_web_view_reload(view_);
  return {};
}

ShellResult DesktopShell::set_window_icon(bool dark) {
  if (!window_) return platform::unexpected(std::string(unavailable));
  auto png = embedded_file(dark ? "icon:icon-dark.png" : "icon:icon-light.png");
  if (!png) return platform::unexpected(std::string("the window icon is missing"));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // Closing makes the loader finish decoding, so the image is complete only after it succeeds. A
  // failed write skips the close and leaves its own error in place.
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  // The pixbuf belongs to the loader. The window takes its own reference here, so this must
  // precede the unref below.
  if (ok) gtk_window_set_icon(window_, gdk_pixbuf_loader_get_pixbuf(loader));
  // The message is copied out before the error that owns it is freed.
  std::string why = error ? error->message : "";
  if (error) g_error_free(error);
  g_object_unref(loader);
  if (!ok) return platform::unexpected("the window icon could not be read: " + why);
  return {};
}

void DesktopShell::request_restart() {
  run_on_main([this] {
    // Set on the main thread before the loop is told to stop, so the flag is in place when run()
    // returns.
    restart_ = true;
    gtk_main_quit();
  });
}

void DesktopShell::request_exit(int code) {
  run_on_main([this, code] {
    // Stored before quitting, since run() returns this value as soon as the loop has ended.
    exit_code_ = code;
    gtk_main_quit();
  });
}

int DesktopShell::run() {
  // Blocks until gtk_main_quit(). After a close window_ is already null, so finish() below must
  // cope with having no window.
  gtk_main();
  // Every way out passes here: a close, the tray's quit item, a restart.
  placement_.finish(window_, maximized, fullscreen);
  return exit_code_;
}

int DesktopShell::restart() {
  // Lock files are opened close-on-exec, so the new process does not inherit its own lock; the instance lock alone
  // goes over, on a descriptor that the environment names.
  std::string entry = std::string(tidewell_app_lib::kHandedOverLock) + "=";
  std::vector<std::string> environment;
  // An entry left from an earlier restart is dropped, so the new process finds at most one. As the
  // prefix includes the equals sign, a variable whose name merely begins the same way is kept.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(entry)) environment.emplace_back(*e);
  if (auto handed = tidewell_app_lib::hand_over_instance_lock(data_dir_))
    environment.push_back(std::move(*handed));
  else
    fprintf(stderr, "restart: the instance lock is not handed over: %s\n", handed.error().c_str());
  std::vector<char*> envp;
  // Pointers are taken only once the list is complete: a later push_back could move the strings
  // and leave the pointers dangling. The closing null marks the end for execve.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("quillmoor"), nullptr};
  // Replaces this process with a fresh start of the same executable, keeping the process id. It
  // returns only on failure, so the lines below are the error path.
  execve("/proc/self/exe", argv, envp.data());
  fprintf(stderr, "Tidewell 运行失败: restart failed: %s\n", strerror(errno));
  return 101;
}

}  // namespace quillmoor_shell
