#pragma once
// A blocking HTTP and HTTPS client. Each thread that uses a client gets its own connection cache, so
// connections stay alive between requests without being shared across threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.hpp"
#include "platform/http/proxy.hpp"

namespace platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr size_t kDefaultBodyLimit = 32u << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent as given; set_form and set_json also set its Content-Type
  // 0: none of its own, only the total bounds the connect.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  // Redirects are followed to HTTP and HTTPS only, at most this many; 0: a redirect reply is the response
  // itself. A redirect reply that names a target ends at its head, followed or refused, its body unread; one
  // without a target is the response. A POST that meets 301 or 302, and any method but GET or HEAD that
  // meets 303, goes on as a GET without its body; 307 and 308 keep method and body.
  int max_redirects = 10;
  size_t max_body_bytes = kDefaultBodyLimit;  // of the decoded body; more is a failure, also when announced
  // For a request that carries a credential: a redirect is followed only to the request's own scheme, host
  // and port. One elsewhere fails, naming where it pointed, and nothing is sent there.
  bool same_origin_redirects = false;
  // false: a reply whose status is outside 200 to 299 ends at its head, and the response carries its status
  // and headers without a body, however large or slow the body would have been.
  bool read_failure_body = true;
  // When set, receives the decoded body piece by piece instead of Response::body. Returning false ends the
  // transfer early, which is no failure.
  std::function<bool(std::string_view)> on_body;
  // When set, hears the status of the final response once its head has arrived, before any of its body.
  std::function<void(int status)> on_status;
  std::stop_token stop;  // a stop request ends the transfer at once, as a failure
  // When set, hears that the transfer failed before a connection stood: refused, unreachable, name not
  // resolved, or the TLS handshake failed.
  std::function<void()> on_connect_failure;
};

// An application/x-www-form-urlencoded body.
void set_form(Request& request, const std::vector<std::pair<std::string, std::string>>& fields);
void set_json(Request& request, std::string json_text);

struct Response {
  int status = 0;
  std::string final_url;  // after redirects
  Headers headers;        // of the final response, names in lower case, in arrival order
  std::string body;

  // The first value of a header, by case-insensitive name.
  std::optional<std::string> header(std::string_view name) const;
};

// Why an exchange failed, with the text that `Client::send` answers.
struct Failure {
  enum class Kind { timeout, connect, too_large, cancelled, other };
  Kind kind = Kind::other;
  std::string text;
  // Of the last reply whose head had arrived when the exchange failed: the final one, or a redirect that
  // was refused.
  int status = 0;
  // The final reply's head had arrived: what failed was the reading of its body (too large, cut short, timed
  // out or stopped).
  bool in_body = false;
};

// The standard reason phrase of a status code ("Not Found"), or empty for a code without one.
std::string_view reason_phrase(int status);
// The client's text for a response whose status the caller treats as a failure: "HTTP status 404 Not Found".
std::string status_error(int status);

// "Mozilla/5.0 (compatible; Quillmoor/<version>)".
std::string default_user_agent();

struct ClientOptions {
  std::string user_agent = default_user_agent();
  // The proxy of this client; by default the process-wide one as it is when the options are made. Loopback
  // hosts always go direct. Without a proxy the client goes direct and ignores the environment, unless
  // `proxy_from_environment`.
  std::optional<std::string> proxy = proxy_url();
  // Without a proxy: let libcurl find one in the environment as it does by default, a proxy for each scheme
  // (http_proxy, HTTPS_PROXY, ALL_PROXY and their other cases) and no_proxy honoured.
  bool proxy_from_environment = false;
  // PEM of the one certificate authority to trust in place of the system's. Only tests set it, to reach a
  // loopback TLS server; certificates are checked as strictly as ever.
  std::string certificate_authority = {};
};

class Client {
 public:
  Client() : Client(ClientOptions{}) {}
  explicit Client(ClientOptions options);
  ~Client();
  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A failure is libcurl's message, or ours for a refused scheme, the body limit or a stop request.
  Expected<Response, std::string> send(const Request& request) const;
  Expected<Response, std::string> get(std::string url) const;
  // The same exchange, telling what kind of failure it was.
  Expected<Response, Failure> exchange(const Request& request) const;

 private:
  uint64_t id_ = 0;  // names this client's per-thread connection caches
  std::string user_agent_;
  std::optional<std::string> proxy_;  // normalised; nullopt: direct, or as the environment says
  bool proxy_unusable_ = false;       // a proxy was given that no request can go through
  bool proxy_from_environment_ = false;
  std::string certificate_authority_;
};

}  // namespace platform::http
