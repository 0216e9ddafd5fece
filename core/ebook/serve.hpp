#pragma once
// Answers a request of the `ebook` scheme from the books directory: "/{hash}/{file}" names a file in the book's
// folder. Reads only; never fails otherwise than by its answer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewell_core::ebook {

struct FileResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// `request_path` is the path of the request URI, still percent-encoded, without its query.
FileResponse serve_ebook_file(const std::optional<std::filesystem::path>& books_dir, std::string_view request_path);

}  // namespace tidewell_core::ebook
