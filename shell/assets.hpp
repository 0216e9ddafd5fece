#pragma once
// The interface files embedded at build time, and how a request on the application's origin is answered.
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor_shell {

// The bytes of an embedded file by its key ("/index.html", "/assets/...", "icon:icon-light.png").
std::optional<std::string_view> embedded_file(std::string_view key);
bool interface_embedded();

struct PageAnswer {
  std::string_view body;
  std::string content_type;
  std::optional<std::string> policy;  // the Content-Security-Policy header; every HTML answer has one
  bool fallback = false;              // the path named no file and the page was served instead
};

// `path` is the request path on app://localhost. Nothing when even the page is missing.
std::optional<PageAnswer> answer_page_request(std::string_view path);

// The configured policy with one hash source per embedded script added to script-src.
const std::string& page_policy();

}  // namespace quillmoor_shell
