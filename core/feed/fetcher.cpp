/*
 * Performs conditional GET requests through a client that can be replaced while requests are
 * running. Copies of a Fetcher point to one Shared block, whose lock guards only the client
 * pointer. get checks the address, takes its own reference to the current client, sends the
 * request and sorts the response into unchanged, failed or fetched. charset_of helps with reading
 * the content type that get returns.
 */
#include "core/feed/fetcher.hpp"

#include <mutex>

#include "core/text/unicode.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {
namespace {

bool http_scheme(const std::string& url) {
  auto lowered = text::lower(url.substr(0, 8));
  return lowered.starts_with("http://") || lowered.starts_with("https://");
}

}  // namespace

Result<Fetcher> Fetcher::create() {
  auto shared = std::make_shared<Shared>();
  shared->client = std::make_shared<const platform::http::Client>();
  return Fetcher(std::move(shared));
}

Result<void> Fetcher::rebuild() const {
  // Built before the lock is taken, so readers are held up only for the pointer swap. The old
  // client lives on until the last request using it lets go.
  auto fresh = std::make_shared<const platform::http::Client>();
  std::unique_lock guard(shared_->lock);
  shared_->client = std::move(fresh);
  return {};
}

std::shared_ptr<const platform::http::Client> Fetcher::client() const {
  std::shared_lock guard(shared_->lock);
  return shared_->client;
}

Result<Fetched> Fetcher::get(const std::string& url, const Validators& validators, const FetchLimits& limits) const {
  std::string address(text::trim(url));
  if (!http_scheme(address)) return platform::unexpected(Error::url("仅支持 http(s) 地址"));
  if (!platform::url::Url::parse(address)) return platform::unexpected(Error::url("无法解析地址"));

  platform::http::Request request;
  request.url = address;
  request.connect_timeout = limits.connect_timeout;
  request.total_timeout = limits.total_timeout;
  request.max_redirects = limits.max_redirects;
  request.max_body_bytes = limits.max_body_bytes;
  // Empty validators are left out, so no blank conditional header is sent.
  if (validators.etag && !validators.etag->empty()) request.headers.emplace_back("If-None-Match", *validators.etag);
  if (validators.last_modified && !validators.last_modified->empty())
    request.headers.emplace_back("If-Modified-Since", *validators.last_modified);

  // The client is held by value for the request, so a rebuild never waits for a
  // slow feed.
  auto response = client()->send(request);
  if (!response) return platform::unexpected(Error::net(response.error()));

  Fetched fetched;
  fetched.final_url = response->final_url.empty() ? address : response->final_url;
  // Must come before the status check, which would report 304 as an error. The validators in the
  // result stay empty here, so a caller has to keep the ones it sent.
  if (response->status == 304) {
    fetched.not_modified = true;
    return fetched;
  }
  if (response->status < 200 || response->status > 299)
    return platform::unexpected(Error::http_status(static_cast<uint16_t>(response->status)));
  fetched.content_type = response->header("content-type");
  fetched.validators.etag = response->header("etag");
  fetched.validators.last_modified = response->header("last-modified");
  fetched.body = std::move(response->body);
  return fetched;
}

std::optional<std::string> charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  std::string lowered = text::lower(*content_type);
  auto at = lowered.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  // The search uses the lower-cased copy but the value is cut from the original, so it keeps its
  // case. From text/html; charset="GBK"; x=1 the steps leave "GBK" in quotes, then GBK.
  std::string value = content_type->substr(at + 8);
  if (auto end = value.find(';'); end != std::string::npos) value.resize(end);
  std::string trimmed(text::trim(value));
  if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\''))
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  // Also reached for an empty pair of quotes.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace tidewell_core::feed
