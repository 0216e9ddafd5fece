#pragma once
// Where the main window was, so that a restart or a restore brings it back where and as large as it was, maximised
// if it was. Kept in "window.json" in the data folder: neither the database nor a backup holds it.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmoor_shell {

struct Placement {
  int width = 0, height = 0;                    // logical pixels, while neither maximised nor full screen
  std::optional<std::pair<int, int>> position;  // of the top-left corner on the screen; none where the desktop
                                                // gives no window its position (Wayland)
  bool maximized = false;
  bool operator==(const Placement&) const = default;
};

std::optional<Placement> read_placement(const std::filesystem::path& file);
std::string placement_json(const Placement& placement);

// Sizes and places a window that is not shown yet, kept on a monitor that exists: the one it overlaps most, else
// the primary one, and no larger than that monitor's work area.
void apply_placement(GtkWindow* window, const Placement& placement);

// Follows the window and writes its placement half a second after it last changed, and once more at the end.
class PlacementKeeper {
 public:
  explicit PlacementKeeper(std::filesystem::path file) : file_(std::move(file)) {}
  ~PlacementKeeper();
  PlacementKeeper(const PlacementKeeper&) = delete;
  PlacementKeeper& operator=(const PlacementKeeper&) = delete;

  // The placement that the file holds, which the keeper then starts from.
  std::optional<Placement> load();
  // `maximized` and `fullscreen` as the window's last state event gave them.
  void changed(GtkWindow* window, bool maximized, bool fullscreen);
  // Takes the window as it is now, if it is still on screen, and writes what changed, on this thread.
  void finish(GtkWindow* window, bool maximized, bool fullscreen);

 private:
  struct Writer;
  // The placement of the window now, kept from the last one where full screen hides it.
  void take(GtkWindow* window, bool maximized, bool fullscreen);
  void write(bool now);

  std::filesystem::path file_;
  std::optional<Placement> current_;
  std::optional<Placement> written_;
  guint timer_ = 0;
  GtkWindow* window_ = nullptr;
  bool maximized_ = false;
  bool fullscreen_ = false;
  uint64_t sequence_ = 0;
  std::shared_ptr<Writer> writer_;
};

}  // namespace quillmoor_shell
