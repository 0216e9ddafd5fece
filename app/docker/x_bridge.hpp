#pragma once
// The X client that the local RSS-Bridge runs: current GraphQL operation ids, a reachable address of the X API
// host, and the patch that installs our client with the user's proxy and login into the container.
#include <optional>
#include <string>
#include <utility>

#include "platform/expected.hpp"

namespace tidewell_app_lib::docker {

inline constexpr const char* kBridgeContainer = "rss-bridge";
inline constexpr const char* kXApiHost = "api.x.com";

struct QueryIds {
  std::string user_by_screen_name = "KybxDj9RrADIITXlGG8kpw";
  std::string user_tweets = "jeAA-59Y9FL7FmjgBNIVPw";
};
using XLogin = std::pair<std::string, std::string>;  // auth_token, ct0

// From the operations document at QUILLMOOR_X_OPERATIONS_URL; the built-in pair without one or on any failure.
QueryIds fetch_twitter_query_ids();
// Through the DNS-over-HTTPS resolver (QUILLMOOR_DOH_RESOLVER, default cloudflare-dns.com): the first address
// of the X API host that accepts a connection on port 443.
std::optional<std::string> resolve_api_x_ip();

// The template with every placeholder filled; fails naming the setting when no bearer token is configured.
platform::Expected<std::string, std::string> fill_twitter_client(const QueryIds& ids,
                                                                 const std::optional<std::string>& proxy,
                                                                 const std::optional<XLogin>& login);
// Fills the template, copies it into the container, fixes the bridge's link domain and restarts it.
platform::Expected<void, std::string> patch_twitter_client(const QueryIds& ids, const std::optional<std::string>& proxy,
                                                           const std::optional<XLogin>& login);
// The patch for a running bridge, then its cached answers dropped.
platform::Expected<void, std::string> hot_update_twitter_client(const QueryIds& ids,
                                                                const std::optional<std::string>& proxy,
                                                                const std::optional<XLogin>& login);

extern const char* const kTwitterClientTemplate;

}  // namespace tidewell_app_lib::docker
