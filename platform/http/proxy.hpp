#pragma once
// The process-wide outbound proxy. Every HTTP client reads it once, when it is built. A proxy URL may hold a
// user and password: never log it.
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

void set_proxy_url(std::optional<std::string> url);
std::optional<std::string> proxy_url();

// A proxy URL as clients use it: scheme http, https, socks5 or socks5h, with a host; a bare "host:port" means
// http. Nullopt when the text is no usable proxy, which clients then ignore.
std::optional<std::string> normalize_proxy_url(std::string_view text);

// The first non-empty of the six proxy variables below, as an HTTP client finds them by default.
std::optional<std::string> environment_proxy();

// The first non-empty of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy; else the
// desktop's manual proxy (HTTPS, then HTTP, then SOCKS). Nullopt when none is set or the desktop does not
// answer within 2 s.
std::optional<std::string> detect_system_proxy();

}  // namespace platform::http
