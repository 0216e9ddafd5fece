#include "app/release_check.hpp"

#include "build_config.hpp"
#include "platform/url/url.hpp"
#include "ui-update/crypto.hpp"

namespace tidewell_app_lib::update_commands {
namespace {

using platform::unexpected;
using platform::json::Json;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool is_hex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool ends_with(const std::string& text, std::string_view end) { return std::string_view(text).ends_with(end); }

bool download_ok(const ReleaseDownload& d) {
  if (d.file.empty()) return false;
  for (char c : d.file)
    if (!name_char(c)) return false;
  bool ending = (d.platform == "windows" && ends_with(d.file, ".exe")) ||
                (d.platform == "android" && ends_with(d.file, ".apk")) ||
                (d.platform == "linux" && (ends_with(d.file, ".deb") || ends_with(d.file, ".rpm")));
  return ending && d.size != 0 && is_hex64(d.sha256);
}

const std::string* text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Json download_json(const ReleaseDownload& d) {
  Json out = Json::object();
  out["platform"] = d.platform;
  out["file"] = d.file;
  out["size"] = d.size;
  out["sha256"] = d.sha256;
  out["url"] = d.url;
  return out;
}

}  // namespace

Json to_json(const UpdateResult& r) {
  Json release = Json::object();
  release["version"] = r.release.version;
  release["publishedAt"] = r.release.published_at;
  release["announcementUrl"] = r.release.announcement_url;
  release["downloads"] = Json::array();
  for (const auto& d : r.release.downloads) release["downloads"].push_back(download_json(d));
  Json out = Json::object();
  out["status"] = r.status;
  out["currentVersion"] = r.current_version;
  out["release"] = std::move(release);
  return out;
}

std::optional<ReleaseManifest> read_release_manifest(std::string_view text) {
  auto doc = platform::json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  ReleaseManifest m;
  auto version = text_member(*doc, "version");
  auto published = text_member(*doc, "publishedAt");
  auto announcement = text_member(*doc, "announcementUrl");
  auto downloads = doc->find("downloads");
  if (!version || !published || !announcement || downloads == doc->end() || !downloads->is_array()) return std::nullopt;
  m.version = *version;
  m.published_at = *published;
  m.announcement_url = *announcement;
  for (const auto& entry : *downloads) {
    if (!entry.is_object()) return std::nullopt;
    auto platform = text_member(entry, "platform");
    auto file = text_member(entry, "file");
    auto sha = text_member(entry, "sha256");
    auto size = entry.find("size");
    if (!platform || !file || !sha || size == entry.end() || !size->is_number_unsigned()) return std::nullopt;
    ReleaseDownload d{*platform, *file, size->get<uint64_t>(), *sha, {}};
    if (auto url = entry.find("url"); url != entry.end()) {
      if (!url->is_string()) return std::nullopt;
      d.url = url->get<std::string>();
    }
    m.downloads.push_back(std::move(d));
  }
  return m;
}

ReleaseService configured_release_service() {
  ReleaseService s;
  std::string host = build_config::update_host;
  if (!host.empty()) s.base_url = "https://" + host;
  s.site_host = build_config::site_host;
  // The release location is written as one address, "https://host/owner/repo/releases/".
  if (auto location = platform::url::Url::parse(build_config::release_url); location && location->has_host()) {
    s.release_host = location->hostname();
    s.release_prefix = location->pathname();
    if (!ends_with(s.release_prefix, "/")) s.release_prefix += '/';
  }
  s.current_version = build_config::version;
  return s;
}

ProjectLinks project_links(std::string_view contact, std::string_view release_url) {
  ProjectLinks links;
  links.contact = contact;
  if (auto url = platform::url::Url::parse(release_url); url && url->scheme() == "https" && url->has_host())
    links.releases = url->href();
  return links;
}

ProjectLinks configured_project_links() { return project_links(build_config::contact, build_config::release_url); }

Json to_json(const ProjectLinks& links) {
  auto text = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  return Json{{"contact", text(links.contact)}, {"releases", text(links.releases)}};
}

std::string request_error(const platform::http::Failure& failure) {
  using Kind = platform::http::Failure::Kind;
  std::string message = failure.kind == Kind::timeout ? "连接超时，请检查网络或应用代理设置"
                        : failure.kind == Kind::connect ? "无法连接更新服务，请检查网络或应用代理设置"
                                                        : "无法读取更新服务响应";
  return message + ": " + failure.text;
}

std::optional<std::vector<std::string>> project_release_url(const ReleaseService& service, const std::string& text,
                                                            const std::string& kind) {
  if (service.release_host.empty()) return std::nullopt;
  auto url = platform::url::Url::parse(text);
  if (!url) return std::nullopt;
  const std::string& href = url->href();
  if (url->scheme() != "https" || !url->has_host() || url->hostname() != service.release_host ||
      !url->username().empty() || !url->password().empty() || !url->port().empty() ||
      href.find('?') != std::string::npos || href.find('#') != std::string::npos)
    return std::nullopt;
  std::string prefix = service.release_prefix + kind + "/";
  std::string path = url->pathname();
  if (!std::string_view(path).starts_with(prefix)) return std::nullopt;
  std::vector<std::string> pieces;
  std::string_view rest = std::string_view(path).substr(prefix.size());
  while (true) {
    size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (piece.empty()) return std::nullopt;
    for (char c : piece)
      if (!name_char(c)) return std::nullopt;
    pieces.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return pieces;
}

Checked<UpdateResult> compare_platform_manifest(const ReleaseService& service, const std::string& current,
                                                ReleaseManifest manifest, const std::string& platform) {
  std::string_view bare = manifest.version;
  while (!bare.empty() && bare.front() == 'v') bare.remove_prefix(1);
  auto release_version = quillmoor_ui_update::parse_semver(bare);
  if (!release_version) return unexpected(std::string("更新清单中的版本号无效"));
  auto current_version = quillmoor_ui_update::parse_semver(current);
  if (!current_version) return unexpected(current_version.error());

  auto announcement = platform::url::Url::parse(manifest.announcement_url);
  if (!announcement) return unexpected(std::string("更新清单中的公告链接无效"));
  auto tag = project_release_url(service, manifest.announcement_url, "tag");
  bool on_site = announcement->scheme() == "https" && announcement->has_host() && !service.site_host.empty() &&
                 announcement->hostname() == service.site_host;
  if (!(tag && tag->size() == 1) && !on_site) return unexpected(std::string("更新清单中的公告链接不是官网地址"));

  if (manifest.downloads.empty()) return unexpected(std::string("更新清单缺少发布文件"));
  std::string official = service.base_url + "/download/";
  // Every entry's own fields first, whatever its platform and place: a malformed entry anywhere is the answer
  // before any link is judged.
  for (const auto& d : manifest.downloads)
    if (!download_ok(d)) return unexpected(std::string("更新清单中的发布文件信息无效"));
  for (auto& d : manifest.downloads) {
    if (d.platform == "linux" && !d.url.empty()) {
      if (d.url == official + d.file) continue;
      auto pieces = project_release_url(service, d.url, "download");
      if (!pieces) return unexpected(std::string("Linux 安装包链接不是项目的 GitHub Release 地址"));
      if (pieces->size() != 2 || (*pieces)[1] != d.file)
        return unexpected(std::string("Linux 安装包链接与文件名不一致"));
      continue;
    }
    d.url = official + d.file;
  }

  int order = release_version->compare(*current_version);
  std::string status = order < 0 ? "ahead" : order == 0 ? "current" : "available";
  std::vector<ReleaseDownload> mine;
  for (auto& d : manifest.downloads)
    if (d.platform == platform) mine.push_back(std::move(d));
  if (mine.empty()) status = "unpublished";
  manifest.downloads = std::move(mine);
  return UpdateResult{status, current, std::move(manifest)};
}

Checked<UpdateResult> check_for_updates(const ReleaseService& service) {
  // A build that names no update service has nothing published and asks nobody.
  if (service.base_url.empty()) return UpdateResult{"unpublished", service.current_version, {}};
  platform::http::ClientOptions options;
  options.user_agent = "Quillmoor/" + service.current_version;
  options.certificate_authority = service.certificate_authority;
  platform::http::Client client(options);
  platform::http::Request request;
  request.url = service.base_url + "/api/version?platform=linux";
  request.headers = {{"cache-control", "no-cache"}, {"accept", "application/json"}};
  request.total_timeout = std::chrono::seconds(20);
  request.connect_timeout = std::chrono::seconds(8);
  // The timeouts bound the reply; this only keeps a runaway body from filling memory.
  request.max_body_bytes = 4u << 20;
  auto response = client.exchange(request);
  if (!response) return unexpected(request_error(response.error()));

  if (response->status >= 200 && response->status <= 299) {
    auto manifest = read_release_manifest(response->body);
    if (!manifest) return unexpected(std::string("更新服务返回了无效的版本清单"));
    return compare_platform_manifest(service, service.current_version, std::move(*manifest), "linux");
  }
  auto body = platform::json::parse(response->body);
  if (body && body->is_object()) {
    if (auto message = body->find("message"); message != body->end()) {
      if (message->is_string()) return unexpected(message->get<std::string>());
    } else if (auto error = text_member(*body, "error")) {
      return unexpected(*error);
    }
  }
  std::string text = "更新服务返回 HTTP " + std::to_string(response->status);
  if (auto phrase = platform::http::reason_phrase(response->status); !phrase.empty()) text += " " + std::string(phrase);
  return unexpected(std::move(text));
}

}  // namespace tidewell_app_lib::update_commands
