#pragma once
// Host parsing of the URL standard: domains through IDNA, IPv4 in all its legacy forms, IPv6, opaque hosts.
#include <optional>
#include <string>
#include <string_view>

namespace platform::url::detail {

// The serialised host, IPv6 in brackets; nullopt on failure. `input` is still percent-encoded.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace platform::url::detail
