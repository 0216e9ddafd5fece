#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests. Every connection runs on its own
// thread and is kept alive; the handler turns each request into a response.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace test_support {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;   // as sent: a path, or an absolute URI when the server is used as a proxy
  HttpHeaders headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  enum class Stall { none, before_headers, after_headers };

  int status = 200;
  HttpHeaders headers;
  std::string body;
  // When set, the body is sent chunked, piece by piece: `write` sends one chunk and returns false once the
  // client has gone or the server is stopping. Returning from `stream` ends the body.
  std::function<void(const std::function<bool(std::string_view)>& write)> stream;
  // Announces the whole body's length but sends only this many bytes, then closes the connection.
  std::optional<size_t> truncate_at;
  // Sends nothing (or only the headers) and holds the connection until the client leaves or the server stops.
  Stall stall = Stall::none;
  // When set, these bytes are the whole reply, sent as they stand, and the connection closes after them:
  // for a head spelled as no well-behaved server would.
  std::optional<std::string> raw;
  // Called when a reply stalled after its head has sent the head and holds the connection.
  std::function<void()> on_held;
  // Called when a stalled connection ends because the client closed it (not because the server stops).
  std::function<void()> on_client_gone;
};

inline HttpResponse redirect(int status, std::string location) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // `bound_only` takes the port but refuses connections until `start_listening`: a service that starts late.
  enum class Start { listening, bound_only };
  explicit HttpServer(Handler handler, Start start = Start::listening);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  int requests() const { return requests_; }
  int connections() const { return listener_.accepted(); }
  void start_listening();

 private:
  void serve(int fd);

  Handler handler_;
  std::atomic<int> requests_{0};
  LoopbackListener listener_;  // last, so that its threads end before the rest goes
};

}  // namespace test_support
