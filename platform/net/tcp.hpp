#pragma once
// Plain TCP probes: is a port free to bind, does a port accept connections.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::net {

// Binds a listener on all IPv4 interfaces at `port` (0: the system picks) and closes it at once; answers the
// bound port, or none. A port counts as taken only while something listens on it or holds it bound; sockets of
// closed connections (TIME_WAIT) do not take it.
std::optional<uint16_t> probe_bind_any(uint16_t port);
// Connects to a numeric IPv4 address within `timeout` and closes the connection at once.
bool can_connect(const std::string& ipv4, uint16_t port, std::chrono::milliseconds timeout);

}  // namespace platform::net
