#pragma once
// Host parsing of the URL standard: domains through IDNA, IPv4 in all its legacy forms, IPv6, opaque hosts.
#include <optional>
#include <string>
#include <string_view>

namespace platform::url::detail {

// The serialised host, IPv6 in brackets; nullopt on failure, with the reason in `why` when it is given.
// `input` is still percent-encoded.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque, std::string* why = nullptr);

}  // namespace platform::url::detail
