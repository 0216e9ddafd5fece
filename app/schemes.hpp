#pragma once
// Answers for the custom URI schemes rssimg, rssthumb and ebook. The shell calls `serve_scheme` on its own
// thread; it returns at once and answers later, exactly once, from a worker thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tidewell_app_lib {

class Shell;

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using SchemeResponder = std::function<void(SchemeResponse)>;

// `scheme` is "rssimg", "rssthumb" or "ebook"; `uri` the whole request URI.
void serve_scheme(Shell& shell, const std::string& scheme, const std::string& uri, SchemeResponder respond);

// `ebooks` in the application data directory; none when the shell cannot say where that is.
std::optional<std::filesystem::path> books_directory(const Shell& shell);

// The path of a URI before its query, exactly as written (still percent-encoded); "/" when empty.
std::string book_path(const std::string& uri);

// The value of the first form-decoded query pair named "u", if any.
std::optional<std::string> media_parameter(const std::string& uri);

}  // namespace tidewell_app_lib
