#pragma once
// The interface files embedded at build time, and how a request on the application's origin is answered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui_update/assets.hpp"

namespace quillmoor_shell {

// The bytes of an embedded file by its key ("/index.html", "/assets/...", "icon:icon-light.png").
std::optional<std::string_view> embedded_file(std::string_view key);
bool interface_embedded();

// The default window icon, which the tray shows too: 32 x 32 pixels of 8-bit RGBA, row by row (4096 bytes), made
// at build time from the first bundle icon. Nothing only in a defective build.
inline constexpr int kDefaultIconSize = 32;
std::optional<std::string_view> default_window_icon();

struct PageAnswer {
  tidewell_app_lib::ui_update::PageFile file;  // `file.fallback`: the path named no file, the page is served
  std::string content_type;
  std::optional<std::string> policy;  // the Content-Security-Policy header; every HTML answer has one
};

// `path` is the request path on app://localhost, answered from the running interface package of `slot` or, with
// none, from the embedded files. Nothing when even the page is missing.
std::optional<PageAnswer> answer_page_request(std::string_view path, const tidewell_app_lib::ui_update::Slot& slot);

// The configured policy with one hash source per embedded script added to script-src. A package is served under
// the same policy: its scripts load from the origin, and inline scripts must be the built-in interface's.
const std::string& page_policy();

}  // namespace quillmoor_shell
