#pragma once
// The stored proxy setting and the proxy in force. A manual URL may hold a
// password, so it is sealed when it does and never logged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.hpp"
#include "core/feed/fetcher.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::feed {

// The stored manual URL, unsealed; none when unset. Unsealing may block on the
// keyring: never on the main thread.
Result<std::optional<std::string>> stored_proxy_url(const store::Store& store);
// Stores the manual URL, sealed when it carries a password; none stores empty
// text.
Result<void> store_proxy_url(const store::Store& store, const std::optional<std::string>& url);

// What stands in a proxy address's password wherever the address is shown.
inline constexpr std::string_view proxy_password_mask = "\u2022\u2022\u2022\u2022";

// A proxy address as the interface may see it: a password, where there is one,
// becomes the mask. The user information runs to the last "@" before the host,
// since a password may hold an "@" of its own; a bare "host:port" has no scheme.
std::string masked_proxy_url(std::string_view url);

// An address that the interface sent back. Where its password is the mask, it
// is taken for the address among `known` that it masks (the stored one, the one
// in force, the detected one). One edited around the mask keeps the password of
// the first known address with the same scheme, user, host and port; for any
// other server the mask is refused with `masked_proxy_refused`, since the stored
// password is not that server's. An address without the mask stands as typed.
platform::Expected<std::string, std::string> unmasked_proxy_url(std::string_view sent,
                                                                const std::vector<std::string>& known);

inline constexpr std::string_view masked_proxy_refused =
    "代理密码已隐藏，只能沿用于原来的协议、用户、主机和端口；换了服务器请重新输入密码";

// The proxy that the mode gives now: "auto" detects the system proxy, "manual"
// takes the stored URL as it stands, also one that no client can use (an
// unreadable one counts as none), "off" none.
Result<std::optional<std::string>> proxy_for_mode(const store::Store& store, store::ProxyMode mode);

// The proxy that start-up applies: the stored mode's, where a mode that cannot be
// read counts as "auto" and a manual URL that cannot be read as none.
std::optional<std::string> startup_proxy(const store::Store& store);

// Makes the stored mode's proxy the process-wide one and rebuilds the fetcher
// when one is given.
Result<void> apply_proxy_setting(const store::Store& store, const Fetcher* fetcher);

}  // namespace tidewell_core::feed
