#include "shell/placement.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/files/bounded_read.hpp"
#include "platform/files/files.hpp"
#include "platform/json/json.hpp"
#include "platform/tasks/pool.hpp"

namespace quillmoor_shell {
namespace {

using platform::json::Json;

constexpr int kLargest = 1 << 16;  // no screen is this wide; a larger number is a damaged file
constexpr guint kSettleMs = 500;   // a drag or a resize sends many events; the file is written once it rests

std::optional<int> number(const Json& object, const char* key, int low, int high) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  auto value = platform::json::signed_integer(*found);
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<int>(*value);
}

bool positions_windows(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

GdkRectangle work_area(GdkDisplay* display, const Placement& placement) {
  GdkMonitor* best = nullptr;
  long best_overlap = 0;
  if (placement.position) {
    GdkRectangle window{placement.position->first, placement.position->second, placement.width, placement.height};
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area, overlap;
      gdk_monitor_get_workarea(monitor, &area);
      if (!gdk_rectangle_intersect(&window, &area, &overlap)) continue;
      long size = static_cast<long>(overlap.width) * overlap.height;
      if (size > best_overlap) best = monitor, best_overlap = size;
    }
  }
  if (!best) best = gdk_display_get_primary_monitor(display);
  if (!best && gdk_display_get_n_monitors(display) > 0) best = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, kLargest, kLargest};
  if (best) gdk_monitor_get_workarea(best, &area);
  return area;
}

}  // namespace

std::optional<Placement> read_placement(const std::filesystem::path& file) {
  // Read at start on the main thread: a pipe in its place must not hold the window up.
  auto text = platform::files::read_regular_file(file, 4096);
  if (!text) return std::nullopt;
  auto parsed = platform::json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto width = number(*parsed, "width", 1, kLargest);
  auto height = number(*parsed, "height", 1, kLargest);
  auto maximized = parsed->find("maximized");
  if (!width || !height || maximized == parsed->end() || !maximized->is_boolean()) return std::nullopt;
  Placement placement{*width, *height, std::nullopt, maximized->get<bool>()};
  auto x = number(*parsed, "x", -kLargest, kLargest);
  auto y = number(*parsed, "y", -kLargest, kLargest);
  if (x && y) placement.position = {*x, *y};
  return placement;
}

std::string placement_json(const Placement& placement) {
  Json out = {{"width", placement.width}, {"height", placement.height}};
  if (placement.position) {
    out["x"] = placement.position->first;
    out["y"] = placement.position->second;
  }
  out["maximized"] = placement.maximized;
  return platform::json::dump(out);
}

void apply_placement(GtkWindow* window, const Placement& placement) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkRectangle area = work_area(display, placement);
  int width = std::min(placement.width, area.width);
  int height = std::min(placement.height, area.height);
  gtk_window_set_default_size(window, width, height);
  if (placement.position && positions_windows(display)) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, std::clamp(placement.position->first, area.x, area.x + area.width - width),
                    std::clamp(placement.position->second, area.y, area.y + area.height - height));
  }
  if (placement.maximized) gtk_window_maximize(window);
}

struct PlacementKeeper::Writer {
  std::mutex mutex;
  uint64_t written = 0;  // the sequence number of what the file holds
};

std::optional<Placement> PlacementKeeper::load() {
  current_ = written_ = read_placement(file_);
  return current_;
}

PlacementKeeper::~PlacementKeeper() {
  if (timer_) g_source_remove(timer_);
}

void PlacementKeeper::changed(GtkWindow* window, bool maximized, bool fullscreen) {
  window_ = window;
  maximized_ = maximized;
  fullscreen_ = fullscreen;
  // Read once the events have settled: a maximise may report the new size before the new state.
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(
      kSettleMs,
      +[](gpointer data) -> gboolean {
        auto* keeper = static_cast<PlacementKeeper*>(data);
        keeper->timer_ = 0;
        keeper->take(keeper->window_, keeper->maximized_, keeper->fullscreen_);
        keeper->write(false);
        return G_SOURCE_REMOVE;
      },
      this);
}

void PlacementKeeper::finish(GtkWindow* window, bool maximized, bool fullscreen) {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  take(window, maximized, fullscreen);
  write(true);
}

void PlacementKeeper::take(GtkWindow* window, bool maximized, bool fullscreen) {
  // A window that is not on screen (hidden to the tray, or being destroyed) reports its default size instead.
  if (fullscreen || !window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  Placement now = current_.value_or(Placement{});
  now.maximized = maximized;
  if (!maximized || !current_) {
    gtk_window_get_size(window, &now.width, &now.height);
    now.position.reset();
    if (positions_windows(gtk_widget_get_display(GTK_WIDGET(window)))) {
      int x = 0, y = 0;
      gtk_window_get_position(window, &x, &y);
      now.position = {x, y};
    }
  }
  current_ = now;
}

void PlacementKeeper::write(bool now) {
  if (!current_ || current_ == written_) return;
  written_ = current_;
  if (!writer_) writer_ = std::make_shared<Writer>();
  auto job = [writer = writer_, file = file_, text = placement_json(*current_), sequence = ++sequence_] {
    std::lock_guard lock(writer->mutex);
    if (sequence <= writer->written) return;  // a later placement is already in the file
    if (auto saved = platform::files::write_durably(file, text); !saved)
      fprintf(stderr, "the window's placement was not saved: %s\n", saved.error().c_str());
    writer->written = sequence;
  };
  // The flush may wait on the disk, which the window must not, unless no thread can be had for it.
  if (!now) {
    try {
      platform::tasks::spawn(job);
      return;
    } catch (const std::exception&) {
    }
  }
  job();
}

}  // namespace quillmoor_shell
