#pragma once
// The two one-click deployments: port steps, the container runs and the notes on changed ports.
#include <cstdint>
#include <optional>
#include <string>

#include "app/docker/docker.hpp"
#include "app/docker/x_bridge.hpp"
#include "core/store/store.hpp"

namespace tidewell_app_lib::docker {

inline constexpr const char* kWempContainer = "we-mp-rss";
inline constexpr const char* kWempImage = "rachelos/we-mp-rss:latest";
inline constexpr const char* kBridgeImage = "rssbridge/rss-bridge:latest";
inline constexpr uint16_t kWempPort = 8001;
inline constexpr uint16_t kBridgePort = 3000;

struct PortStep {
  std::optional<uint16_t> published;  // of the container being replaced
  uint16_t port;                      // free now
};
// Reads the old container's port, removes the old container and picks a free port.
PortStep port_step(const std::string& container, uint16_t container_port, uint16_t preferred);

platform::Expected<std::string, std::string> gathering_run(uint16_t port, const Pause& pause);

struct BridgeInputs {
  QueryIds ids;
  std::optional<std::string> proxy;    // already pointed at the host alias
  std::optional<std::string> address;  // of the X API host
  std::optional<XLogin> login;
  uint16_t port = kBridgePort;
};
platform::Expected<std::string, std::string> bridge_run(const BridgeInputs& inputs, const Pause& pause);

// The note on a changed port; moves the stored feed addresses of an earlier container's port.
std::string port_note(const tidewell_core::store::Store& store, const PortStep& step, uint16_t preferred);

}  // namespace tidewell_app_lib::docker
