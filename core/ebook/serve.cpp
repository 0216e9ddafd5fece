/*
 * Turns a request path into a file answer in steps that each may end it: 500 without a books
 * directory, 400 for a malformed path, 404 when the read fails. The path is split at its first
 * slash after the leading ones; the hash is checked as it came, the rest is decoded and checked,
 * and only then are both joined to the directory.
 */
#include "core/ebook/serve.hpp"

#include "core/ebook/book.hpp"
#include "core/ebook/import.hpp"
#include "platform/files/bounded_read.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/encoding.hpp"
#include "platform/url/form.hpp"

namespace tidewell_core::ebook {
namespace {

FileResponse answer(int status, std::string body) { return {status, {}, std::move(body)}; }

// Callers here use only the sign of the result: -1 marks a character that is not a hex digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using platform::url::percent_decode;

// Looks for the dot in the last path segment alone, so "a.b/c" has no extension, "img/A.JPG" gives
// "jpg", and a name like ".png" counts as having none.
std::string content_type(std::string_view relative) {
  std::string_view name = relative.substr(relative.rfind('/') == std::string_view::npos ? 0 : relative.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext = platform::text::ascii_lower(name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "avif") return "image/avif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "bmp") return "image/bmp";
  if (ext == "pdf") return "application/pdf";
  return "application/octet-stream";
}

}  // namespace

FileResponse serve_ebook_file(const std::optional<std::filesystem::path>& books_dir, std::string_view request_path) {
  if (!books_dir) return answer(500, "无法定位数据目录");
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  size_t slash = request_path.find('/');
  if (slash == std::string_view::npos) return answer(400, "路径格式 /{hash}/{file}");
  std::string_view hash = request_path.substr(0, slash);
  if (hash.empty()) return answer(400, "hash 非法");
  // Hex digits alone leave no room for dots, separators or a percent sign, so the hash stays a
  // single folder name.
  for (char c : hash)
    if (hex_digit(c) < 0) return answer(400, "hash 非法");
  // Decoding must come before safe_relpath, so that "%2e%2e%2f" is judged as "../" and not as
  // harmless text.
  std::string decoded = platform::text::to_valid_utf8(percent_decode(request_path.substr(slash + 1)));
  auto relative = safe_relpath(decoded);
  if (!relative) return answer(400, "路径非法");

  std::filesystem::path file = *books_dir / std::string(hash) / *relative;
  // Only a regular file is a book's resource; a pipe put in the folder is not waited on.
  auto body = platform::files::read_regular_file(file, kMaxBookBytes);
  if (!body) return answer(404, "资源不存在");
  // Which origin may read the file across origins is the scheme handler's to say: the interface's alone.
  return {200,
          {{"Content-Type", content_type(*relative)}, {"cache-control", "public, max-age=31536000, immutable"}},
          std::move(*body)};
}

}  // namespace tidewell_core::ebook
