#pragma once
// The bodies of the media schemes: remote media passed through, and cached JPEG thumbnails.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace tidewell_core::feed {

inline constexpr size_t kMediaLimit = 25u << 20;

struct Media {
  std::string content_type;  // the upstream's, else "application/octet-stream"
  std::string bytes;
};

// Fetches one HTTP or HTTPS address through the process-wide proxy: 20 s, 5 redirects, at most 25 MiB.
// Failures are display texts: "仅支持 http(s) 地址", "地址缺少 host", "媒体超过 25MB 上限", or the network's
// or the status's own.
platform::Expected<Media, std::string> fetch_proxied_media(const std::string& address);

// A JPEG of the picture within 160 × 160 at quality 78, from the cache in `cache_dir` when it holds one (named
// by the address's lower-case hexadecimal SHA-256 and ".jpg"), else fetched and then cached; a failed cache
// write costs only the cache. Failures: those of the fetch, "解码失败: " or "编码失败: " and the coder's text.
platform::Expected<std::string, std::string> fetch_thumbnail(const std::string& address,
                                                             const std::filesystem::path& cache_dir);

}  // namespace tidewell_core::feed
