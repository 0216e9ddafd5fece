#pragma once
// Answers for the custom URI schemes rssimg, rssthumb and ebook. The shell calls `serve_scheme` on its own
// thread; it returns at once and answers later, exactly once, from a worker thread.
//
// The schemes answer the interface alone. The media proxy reaches loopback and LAN services, and a web page
// shown in a frame asks the same schemes, so an answer that another origin could read would hand it those
// services. A request that names any other origin (a web page, or "null" for an opaque one) is refused before
// any work, and every answer lets only the interface's origin read it across origins. Requests that name no
// origin at all (a plain picture) come from the top frame alone: the shell keeps frames from asking.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tidewell_app_lib {

class Shell;

// The origin of the interface's own pages.
inline constexpr const char* kInterfaceOrigin = "app://localhost";

using SchemeHeaders = std::vector<std::pair<std::string, std::string>>;

struct SchemeResponse {
  int status = 200;
  SchemeHeaders headers;
  std::string body;
};

using SchemeResponder = std::function<void(SchemeResponse)>;

// `scheme` is "rssimg", "rssthumb" or "ebook"; `uri` the whole request URI; `request_headers` those that the
// web view sent with it (names in any case).
void serve_scheme(Shell& shell, const std::string& scheme, const std::string& uri, const SchemeHeaders& request_headers,
                  SchemeResponder respond);

// Whether a request with these headers may be answered: it names no origin, or only the interface's.
bool from_interface(const SchemeHeaders& request_headers);

// `ebooks` in the application data directory; none when the shell cannot say where that is.
std::optional<std::filesystem::path> books_directory(const Shell& shell);

// The path of a URI before its query, exactly as written (still percent-encoded); "/" when empty.
std::string book_path(const std::string& uri);

// The value of the first form-decoded query pair named "u", if any.
std::optional<std::string> media_parameter(const std::string& uri);

}  // namespace tidewell_app_lib
