#include "core/accounts/session.hpp"

#include <chrono>

#include "platform/url/url.hpp"

namespace tidewell_core::accounts {

namespace {

// One limit for the whole exchange, from sending to the end of the body.
constexpr std::chrono::seconds kTotalTimeout{30};
// A page of 200 items with their full content runs past the client's usual body limit (200 long articles
// are some 35 MB), and a page that never fits would fail every later sync at the same cursor.
constexpr size_t kReplyLimit = 128u << 20;

}  // namespace

Result<Session> Session::open(AccountInput input) {
  auto parsed = platform::url::Url::parse_or_error(input.endpoint);
  if (!parsed) return platform::unexpected(Error::url(parsed.error()));
  if (!parsed->username().empty() || !parsed->password().empty())
    return platform::unexpected(Error::account("Enter credentials in their separate fields"));
  if (parsed->scheme() != "http" && parsed->scheme() != "https")
    return platform::unexpected(Error::account("Use an HTTP or HTTPS API endpoint"));
  platform::http::ClientOptions options;
  options.user_agent.clear();  // services see the client library's own request, with no agent of ours
  return Session(std::move(input), std::make_unique<platform::http::Client>(std::move(options)));
}

std::string Session::url(std::string_view path) const {
  if (path.empty()) return input_.endpoint;
  std::string_view base = input_.endpoint;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(base);
  out += '/';
  out += path;
  return out;
}

Result<platform::http::Response> Session::send(platform::http::Request request) const {
  request.connect_timeout = std::chrono::milliseconds(0);  // only the overall limit applies
  request.total_timeout = kTotalTimeout;
  request.max_body_bytes = kReplyLimit;
  request.same_origin_redirects = true;  // every request carries the credential or the token
  // A failure status decides alone: its body, however large or slow, is never read.
  request.read_failure_body = false;
  auto response = client_->send(request);
  if (!response) return platform::unexpected(Error::net(response.error()));
  if (response->status < 200 || response->status > 299)
    return platform::unexpected(Error::http_status(static_cast<uint16_t>(response->status)));
  return std::move(*response);
}

Result<Json> Session::json(const platform::http::Request &request, size_t list_limit) const {
  QM_TRY(auto response, send(request));
  auto parsed = list_limit ? platform::json::parse_with_list_limit(response.body, list_limit)
                           : platform::json::parse(response.body);
  if (!parsed) return platform::unexpected(Error::net("error decoding response body: " + parsed.error()));
  return std::move(*parsed);
}

Result<std::unique_ptr<Service>> authenticate(AccountInput input) {
  AccountKind kind = input.kind;
  QM_TRY(Session session, Session::open(std::move(input)));
  std::unique_ptr<Service> service;
  switch (kind) {
    case AccountKind::FreshRss:
    case AccountKind::GoogleReader:
      service = google_reader_service(std::move(session));
      break;
    case AccountKind::Miniflux:
      service = miniflux_service(std::move(session));
      break;
    case AccountKind::Ttrss:
      service = ttrss_service(std::move(session));
      break;
    case AccountKind::Fever:
      service = fever_service(std::move(session));
      break;
  }
  QM_CHECK(service->sign_in());
  return service;
}

}  // namespace tidewell_core::accounts
