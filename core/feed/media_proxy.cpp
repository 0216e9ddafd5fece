#include "core/feed/media_proxy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <limits>

#include "core/error/error.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/files/bounded_read.hpp"
#include "platform/http/client.hpp"
#include "platform/image/image.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {
namespace {

// A cached thumbnail is small; anything else in its place is no thumbnail and is made again.
constexpr size_t kMaxCachedThumbnail = 16u << 20;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto bytes = platform::files::read_regular_file(path, kMaxCachedThumbnail);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Two requests for one thumbnail may write at once: each writes its own temporary file, and the rename is
// atomic, so a reader sees a whole file or none.
void write_cache(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  static std::atomic<uint64_t> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto temporary = dir / (name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  {
    auto out =
        platform::files::open_regular_for_writing(temporary, {true, platform::files::WriteMode::Existing::Refuse});
    if (!out) return;
    if (platform::files::write_all(*out, bytes) != 0 || out->close() != 0) {
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::rename(temporary, dir / name, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

// Whether `address` is spelt as http or https with nothing for a host: the slashes after the scheme, then at
// most a user and a port before the path, query or fragment.
bool http_without_host(std::string_view address) {
  size_t begin = address.find_first_not_of(" \t\n\r\f");
  if (begin == std::string_view::npos) return false;
  address.remove_prefix(begin);
  size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char c : address.substr(0, colon)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = address.substr(colon + 1);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of("/\\")));
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (size_t port = authority.rfind(':'); port != std::string_view::npos) authority = authority.substr(0, port);
  return authority.empty();
}

}  // namespace

platform::Expected<Media, std::string> fetch_proxied_media(const std::string& address) {
  auto url = platform::url::Url::parse(address);
  std::string scheme = url ? url->scheme() : "";
  // An http(s) address with an empty host, such as "http://", does not parse at all.
  if (!url && http_without_host(address)) return platform::unexpected(std::string("地址缺少 host"));
  if (scheme != "http" && scheme != "https") return platform::unexpected(std::string("仅支持 http(s) 地址"));
  if (!url->has_host() || url->hostname().empty()) return platform::unexpected(std::string("地址缺少 host"));

  platform::http::Client client;
  platform::http::Request request;
  request.url = address;
  request.total_timeout = std::chrono::milliseconds(20'000);
  request.max_redirects = 5;
  request.max_body_bytes = std::numeric_limits<size_t>::max();  // the cap below gives its own text
  Media media;
  bool too_large = false;
  request.on_body = [&](std::string_view piece) {
    if (media.bytes.size() + piece.size() > kMediaLimit) {
      too_large = true;
      return false;
    }
    media.bytes.append(piece);
    return true;
  };
  auto response = client.send(request);
  if (too_large) return platform::unexpected(std::string("媒体超过 25MB 上限"));
  if (!response) return platform::unexpected(Error::net(response.error()).display());
  if (response->status < 200 || response->status > 299)
    return platform::unexpected(Error::http_status(static_cast<uint16_t>(response->status)).display());
  auto type = response->header("content-type");
  media.content_type = type && !type->empty() ? *type : "application/octet-stream";
  return media;
}

platform::Expected<std::string, std::string> fetch_thumbnail(const std::string& address,
                                                             const std::filesystem::path& cache_dir) {
  std::string name = platform::crypto::sha256_hex(address) + ".jpg";
  if (auto cached = read_file(cache_dir / name); cached && !cached->empty()) return *cached;
  auto media = fetch_proxied_media(address);
  if (!media) return platform::unexpected(media.error());
  auto image = platform::image::decode(media->bytes);
  if (!image) return platform::unexpected("解码失败: " + image.error());
  auto jpeg = platform::image::encode_jpeg(platform::image::fit_on_white(*image, 160), 78);
  if (!jpeg) return platform::unexpected("编码失败: " + jpeg.error());
  write_cache(cache_dir, name, *jpeg);
  return std::move(*jpeg);
}

}  // namespace tidewell_core::feed
