/*
 * Asks the update service for a signed release feed, decides whether it offers something newer,
 * and fetches and checks the package it names. Both commands copy what they need out of the slot
 * under its mutex and do their network work with the mutex free, so `local_asset` need not wait
 * for a transfer. A check hands back the signed feed, and the download verifies the feed it is
 * given from the start instead of relying on an earlier check. Bytes reach the runtime's `stage`
 * only after feed, address, size, digest and package manifest agree.
 */
#include "app/ui_update/remote.hpp"

#include "build_config.hpp"
#include "platform/http/client.hpp"
#include "platform/url/url.hpp"

namespace tidewell_app_lib::ui_update {
namespace {

using platform::unexpected;
namespace feedlib = quillmoor_ui_update::feed;

struct Snapshot {
  std::string shell_version;
  uint64_t highest_revision = 0;
  bool enabled = false;
};

Checked<Snapshot> shell(const Slot& slot) {
  std::lock_guard lock(slot->mutex);
  if (!slot->runtime) return unexpected(std::string("更新未初始化 / Updates are not initialized"));
  return Snapshot{slot->runtime->shell_version(), slot->runtime->lifecycle().highest_revision,
                  slot->runtime->enabled()};
}

constexpr size_t kMaxFeedBytes = 65'536;

// What one request of this module came to: a body within the limit, or a reply status that ends the command.
struct Reply {
  // Outside 400 to 599, except for the kept status. A redirect's 3xx arrives here like a success,
  // so callers still have to validate the body.
  int status = 0;
  std::string body;
};

// Sends GET and reads at most `limit` bytes of the body; an announced length above it fails before any byte
// is read. Redirects are never followed: a redirect reply is the reply itself. Statuses 400 to 599 come back
// as the client's status text unless `keep_status` lets one through unread.
Checked<Reply> fetch(const Service& service, std::string url, platform::http::Headers headers, size_t limit,
                     int keep_status = 0) {
  platform::http::ClientOptions options;
  options.user_agent = "Quillmoor-UI-Update";
  options.certificate_authority = service.certificate_authority;
  platform::http::Client client(options);
  platform::http::Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.total_timeout = std::chrono::seconds(90);
  r.connect_timeout = std::chrono::seconds(12);
  // Keeps the request on the address that was checked; a followed redirect could lead a download
  // away from the host that `allowed_download` accepted.
  r.max_redirects = 0;
  r.max_body_bytes = limit;
  int status = 0;
  std::string body;
  r.on_status = [&](int s) { status = s; };
  r.on_body = [&](std::string_view chunk) {
    if (keep_status && status == keep_status) return false;
    body.append(chunk);
    return true;
  };
  auto response = client.exchange(r);
  if (!response) {
    const auto& failure = response.error();
    // An oversized body is not an error yet, because the status decides first: an oversized 500
    // still ends with its status text.
    if (failure.kind != platform::http::Failure::Kind::too_large) return unexpected(failure.text);
    status = failure.status;
  } else {
    status = response->status;
  }
  // The kept status has to be tested before the range below, which contains 404, and both before
  // the size failure.
  if (keep_status && status == keep_status) return Reply{status, {}};
  if (status >= 400 && status <= 599) return unexpected(platform::http::status_error(status));
  if (!response) return unexpected(std::string("Update response is too large"));
  return Reply{status, std::move(body)};
}

}  // namespace

platform::json::Json to_json(const CheckResult& r) {
  platform::json::Json out = platform::json::Json::object();
  out["status"] = r.status;
  out["release"] = r.release ? feedlib::to_json(*r.release) : platform::json::Json(nullptr);
  out["feed"] = r.feed ? feedlib::to_json(*r.feed) : platform::json::Json(nullptr);
  return out;
}

Service configured_service() {
  std::string host = build_config::update_host;
  return {host.empty() ? std::string() : "https://" + host, build_config::update_key, {}};
}

// Accepts only a plain https URL on the host of `base_url` whose path is the prefix and one file
// name. The path "/download/ui/ui-7.qmupdate" leaves the name "ui-7.qmupdate" and passes;
// "/download/ui/a/b.qmupdate" fails because '/' is not among the allowed characters.
Checked<void> allowed_download(const std::string& text, const std::string& base_url) {
  auto url = platform::url::Url::parse(text);
  if (!url) return unexpected(std::string("Invalid update URL"));
  std::string path = url->pathname();
  constexpr std::string_view kPrefix = "/download/ui/";
  if (path.size() < kPrefix.size() || !std::string_view(path).starts_with(kPrefix))
    return unexpected(std::string("Invalid update path"));
  auto base = platform::url::Url::parse(base_url);
  const std::string& href = url->href();
  std::string name = path.substr(kPrefix.size());
  bool name_ok = name.size() >= 9 && std::string_view(name).ends_with(".qmupdate");
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    name_ok = name_ok && ok;
  }
  // `base` is tested first because the host comparison dereferences it; a base URL that does not
  // parse refuses every download.
  bool ok = base && url->scheme() == "https" && url->has_host() && url->hostname() == base->hostname() &&
            url->username().empty() && url->password().empty() && url->port().empty() &&
            href.find('?') == std::string::npos && href.find('#') == std::string::npos && name_ok;
  if (!ok)
    return unexpected(
        std::string("更新下载地址不属于官方资源服务 / Update URL is not on the official download service"));
  return {};
}

Checked<CheckResult> check_ui_update(const Slot& slot, const Service& service) {
  auto snap = shell(slot);
  if (!snap) return unexpected(snap.error());
  if (!snap->enabled) return CheckResult{"disabled", std::nullopt, std::nullopt};
  // A build without an update service has nothing published; it never sends a request.
  if (service.base_url.empty()) return CheckResult{"unpublished", std::nullopt, std::nullopt};
  // Keeping 404 lets a service with nothing published answer "unpublished"; other statuses from
  // 400 to 599 fail the check.
  auto reply = fetch(service, service.base_url + "/api/ui-update", {{"cache-control", "no-cache"}}, kMaxFeedBytes, 404);
  if (!reply) return unexpected(reply.error());
  if (reply->status == 404) return CheckResult{"unpublished", std::nullopt, std::nullopt};
  const std::string& body = reply->body;
  auto signed_feed = feedlib::read_signed_feed(std::string_view(body));
  if (!signed_feed) return unexpected(std::string("Invalid UI update manifest"));
  auto release = feedlib::verify_feed(*signed_feed, service.public_key, snap->shell_version, kApiVersion);
  if (!release) return unexpected(release.error());
  // Checked here as well as before the download, so that a release whose address would be refused
  // is not offered.
  if (auto allowed = allowed_download(release->url, service.base_url); !allowed) return unexpected(allowed.error());
  // Compared with the highest recorded revision, not the running one: with 7 recorded, a feed for
  // 7 is "current" and one for 8 is "available".
  std::string status = release->revision > snap->highest_revision ? "available" : "current";
  return CheckResult{status, std::move(*release), std::move(*signed_feed)};
}

Checked<Status> download_ui_update(const Slot& slot, const Service& service, const feedlib::SignedFeed& feed) {
  auto snap = shell(slot);
  if (!snap) return unexpected(snap.error());
  if (!snap->enabled) return unexpected(std::string("UI updates are disabled"));
  auto release = feedlib::verify_feed(feed, service.public_key, snap->shell_version, kApiVersion);
  if (!release) return unexpected(release.error());
  if (release->revision <= snap->highest_revision)
    return unexpected(std::string("This update has already been accepted"));
  if (service.base_url.empty())
    return unexpected(
        std::string("更新下载地址不属于官方资源服务 / Update URL is not on the official download service"));
  if (auto allowed = allowed_download(release->url, service.base_url); !allowed) return unexpected(allowed.error());
  auto reply = fetch(service, release->url, {}, quillmoor_ui_update::package::kMaxPackageBytes);
  if (!reply) return unexpected(reply.error());
  const std::string& bytes = reply->body;
  // The cheaper size test comes first and spares the digest when it already differs.
  if (bytes.size() != release->size || quillmoor_ui_update::crypto::digest(bytes) != release->sha256)
    return unexpected(std::string("下载文件校验失败 / Download size or SHA-256 does not match"));
  auto package =
      quillmoor_ui_update::package::verify_package(bytes, service.public_key, snap->shell_version, kApiVersion);
  if (!package) return unexpected(package.error());
  const auto& m = package->manifest;
  // The digest ties the bytes to the feed, but not the feed's statements to the package's own
  // manifest. A release announced as revision 8 whose package says 7 is refused here.
  if (m.version != release->version || m.revision != release->revision || m.api_version != release->api_version ||
      m.min_shell != release->min_shell || m.max_shell != release->max_shell || m.notes != release->notes)
    return unexpected(std::string("资源包与发布清单不一致 / Package does not match release manifest"));
  // The mutex was free during the transfer, so the runtime is looked up again instead of relying
  // on the snapshot; the lock is then held until `stage` has written the package and saved the
  // record.
  std::lock_guard lock(slot->mutex);
  if (!slot->runtime) return unexpected(std::string("Updates are not initialized"));
  return slot->runtime->stage(bytes);
}

}  // namespace tidewell_app_lib::ui_update
