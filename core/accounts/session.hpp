#pragma once
// A signed-in connection to one remote service, opened for one sync or command
// and then dropped. Its token lives in memory only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/account.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::accounts {

using platform::json::Json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

class Session {
 public:
  // Checks the endpoint and builds the client; signs in nothing.
  static Result<Session> open(AccountInput input);

  const AccountInput &input() const { return input_; }
  // The endpoint without trailing slashes, one "/", the path without leading
  // slashes; the endpoint itself for an empty path.
  std::string url(std::string_view path) const;

  // Transport failures are `Net`, a status outside 200 to 299 is `HttpStatus`. Every request gets the
  // session's limits: 30 s for the whole exchange and no separate connect time-out.
  Result<platform::http::Response> send(platform::http::Request request) const;
  // As `send`, then the body parsed as JSON; a body that is no JSON is `Net`. With a `list_limit`, every
  // array of the reply keeps only that many elements, the rest dropped as they are read (an item page).
  Result<Json> json(const platform::http::Request &request, size_t list_limit = 0) const;

  std::string token;

 private:
  Session(AccountInput input, std::unique_ptr<platform::http::Client> client)
      : input_(std::move(input)), client_(std::move(client)) {}
  AccountInput input_;
  std::unique_ptr<platform::http::Client> client_;
};

// What became of one queued change at the service.
enum class Delivery {
  Sent,
  Gone,  // the item no longer exists there, so the change can never be delivered
};

// What the engine and the commands ask of a service. Each kind family
// implements it in its own file.
class Service {
 public:
  virtual ~Service() = default;
  virtual Result<void> sign_in() = 0;
  virtual Result<std::vector<RemoteFeed>> feeds() = 0;
  virtual Result<Page> page(const std::string &cursor) = 0;
  virtual Result<Delivery> upload(const PendingState &change) = 0;
  virtual Result<void> subscribe(const std::string &feed_url) = 0;
  virtual Result<void> unsubscribe(const std::string &remote_id) = 0;
};

// Opens a session for the input's kind and signs in.
Result<std::unique_ptr<Service>> authenticate(AccountInput input);

std::unique_ptr<Service> google_reader_service(Session session);
std::unique_ptr<Service> miniflux_service(Session session);
std::unique_ptr<Service> ttrss_service(Session session);
std::unique_ptr<Service> fever_service(Session session);

}  // namespace tidewell_core::accounts
