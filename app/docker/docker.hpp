#pragma once
// The `docker` command-line client and the small blocking helpers that both deployments use. Everything here
// blocks (child processes, sockets, pauses): run it on the task pool, never on the main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/process/process.hpp"

namespace tidewell_app_lib::docker {

using Outcome = platform::process::Outcome;
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// The name under which a container reaches its host.
inline constexpr std::string_view kHostAlias = "host.docker.internal";

// Runs `docker` with exactly these arguments. Fails only when it cannot be started.
platform::Expected<Outcome, std::string> run(const std::vector<std::string>& args);
// Standard error, else standard output, decoded and trimmed.
std::string stderr_of(const Outcome& outcome);

// QUILLMOOR_DOCKER_MIRROR: a registry host to pull images through; none unless configured.
std::optional<std::string> mirror_prefix();

platform::Expected<void, std::string> ensure_image(const std::string& image);
// Removes the mirrored tag that `ensure_image` may have left; nothing else of the user's images.
void cleanup_image_residue(const std::string& image);
std::optional<std::string> daemon_version();

uint16_t free_host_port(uint16_t preferred);
bool wait_port_ready(uint16_t port, uint64_t tries, const Pause& pause = sleep_for);
std::optional<uint16_t> container_host_port(const std::string& container, uint16_t container_port);
// Points a proxy on this machine (host 127.0.0.1 or localhost) at the host alias, so a container reaches it.
std::string containerize_proxy_url(const std::string& url);

}  // namespace tidewell_app_lib::docker
