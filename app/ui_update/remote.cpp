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

platform::http::Request request(std::string url, size_t) {
  platform::http::Request r;
  r.url = std::move(url);
  r.total_timeout = std::chrono::seconds(90);
  r.connect_timeout = std::chrono::seconds(12);
  r.max_redirects = 0;
  return r;
}

// Sends and reads the body, at most `limit` bytes. A redirect is the reply itself.
Checked<platform::http::Response> fetch(platform::http::Request r, size_t limit) {
  platform::http::ClientOptions options;
  options.user_agent = "Quillmoor-UI-Update";
  platform::http::Client client(options);
  std::string body;
  bool too_large = false;
  r.on_body = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > limit) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto response = client.send(r);
  if (!response) return unexpected(response.error());
  if (response->status >= 400 && response->status <= 599)
    return unexpected("HTTP status " + std::to_string(response->status));
  if (too_large) return unexpected(std::string("Update response is too large"));
  if (auto length = response->header("content-length"); length && length->size() < 20 && std::stoull(*length) > limit)
    return unexpected(std::string("Update response is too large"));
  response->body = std::move(body);
  return std::move(*response);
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
  return {host.empty() ? std::string() : "https://" + host, build_config::update_key};
}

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
  auto r = request(service.base_url + "/api/ui-update", 0);
  r.headers.emplace_back("cache-control", "no-cache");
  platform::http::ClientOptions options;
  options.user_agent = "Quillmoor-UI-Update";
  platform::http::Client client(options);
  std::string body;
  bool too_large = false;
  r.on_body = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > 65'536) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto response = client.send(r);
  if (!response) return unexpected(response.error());
  if (response->status == 404) return CheckResult{"unpublished", std::nullopt, std::nullopt};
  if (response->status >= 400 && response->status <= 599)
    return unexpected("HTTP status " + std::to_string(response->status));
  if (too_large) return unexpected(std::string("Update response is too large"));
  auto signed_feed = feedlib::read_signed_feed(std::string_view(body));
  if (!signed_feed) return unexpected(std::string("Invalid UI update manifest"));
  auto release = feedlib::verify_feed(*signed_feed, service.public_key, snap->shell_version, kApiVersion);
  if (!release) return unexpected(release.error());
  if (auto allowed = allowed_download(release->url, service.base_url); !allowed) return unexpected(allowed.error());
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
  auto response = fetch(request(release->url, 0), quillmoor_ui_update::package::kMaxPackageBytes);
  if (!response) return unexpected(response.error());
  const std::string& bytes = response->body;
  if (bytes.size() != release->size || quillmoor_ui_update::crypto::digest(bytes) != release->sha256)
    return unexpected(std::string("下载文件校验失败 / Download size or SHA-256 does not match"));
  auto package =
      quillmoor_ui_update::package::verify_package(bytes, service.public_key, snap->shell_version, kApiVersion);
  if (!package) return unexpected(package.error());
  const auto& m = package->manifest;
  if (m.version != release->version || m.revision != release->revision || m.api_version != release->api_version ||
      m.min_shell != release->min_shell || m.max_shell != release->max_shell || m.notes != release->notes)
    return unexpected(std::string("资源包与发布清单不一致 / Package does not match release manifest"));
  std::lock_guard lock(slot->mutex);
  if (!slot->runtime) return unexpected(std::string("Updates are not initialized"));
  return slot->runtime->stage(bytes);
}

}  // namespace tidewell_app_lib::ui_update
