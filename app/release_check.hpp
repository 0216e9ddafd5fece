#pragma once
// The check for a newer release of the application itself, against the update service's version endpoint.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace tidewell_app_lib::update_commands {

template <class T>
using Checked = platform::Expected<T, std::string>;

struct ReleaseDownload {
  std::string platform;
  std::string file;
  uint64_t size = 0;
  std::string sha256;
  std::string url;
};

struct ReleaseManifest {
  std::string version;
  std::string published_at;
  std::string announcement_url;
  std::vector<ReleaseDownload> downloads;
};

struct UpdateResult {
  std::string status;  // "ahead", "current", "available" or "unpublished"
  std::string current_version;
  ReleaseManifest release;
};

platform::json::Json to_json(const UpdateResult& result);
// A manifest as the version endpoint sends it; nullopt when a required member is missing or of the wrong type.
std::optional<ReleaseManifest> read_release_manifest(std::string_view text);

// Where releases are published. An empty base URL publishes nothing; an empty release host accepts no link
// into the code-hosting release pages.
struct ReleaseService {
  std::string base_url;        // "https://" and the update service host
  std::string site_host;       // the project site, where announcements live
  std::string release_host;    // the code-hosting host of the release pages
  std::string release_prefix;  // their path prefix, "/owner/repo/releases/"
  std::string current_version;
  std::string certificate_authority;  // tests only; see platform::http::ClientOptions
};
ReleaseService configured_release_service();

std::string request_error(const platform::http::Failure& failure);
std::optional<std::vector<std::string>> project_release_url(const ReleaseService& service, const std::string& url,
                                                            const std::string& kind);
Checked<UpdateResult> compare_platform_manifest(const ReleaseService& service, const std::string& current,
                                                ReleaseManifest manifest, const std::string& platform);
Checked<UpdateResult> check_for_updates(const ReleaseService& service);

// The project's own addresses that the about page shows, from the build settings: the contact e-mail address
// and the release page. Each is empty when the build sets none; a release page that is not an HTTPS address
// counts as none.
struct ProjectLinks {
  std::string contact;
  std::string releases;
};
ProjectLinks project_links(std::string_view contact, std::string_view release_url);
ProjectLinks configured_project_links();
// {"contact": text or null, "releases": text or null}
platform::json::Json to_json(const ProjectLinks& links);

}  // namespace tidewell_app_lib::update_commands
