#pragma once
// The client of the gathering service's administration interface: logs in with the administrator account,
// keeps the bearer token in memory, retries while the service cannot be reached, and turns reply envelopes
// into values or user-facing errors. Callers hold the application's client slot for a whole operation, so a
// client never has two requests in flight.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.hpp"
#include "core/wemp/wire.hpp"
#include "platform/http/client.hpp"

namespace tidewell_core::wemp {

// "localhost": the host of every local service address.
inline constexpr std::string_view kLoopbackHost = "localhost";
inline constexpr uint16_t kDefaultPort = 8001;

// "http://localhost:<port>".
std::string local_base_url(uint16_t port);
// Trimmed, trailing "/" removed, empty → the local default, "http://" put in front of a text without a scheme.
std::string normalize_base_url(std::string_view base);

// The administrator account: QUILLMOOR_WEMP_USER and QUILLMOOR_WEMP_PASSWORD, defaulting to the service's own
// factory account.
struct AdminAccount {
  std::string user, password;
};
AdminAccount admin_account();

using Pause = std::function<void(std::chrono::milliseconds)>;

class WempClient {
 public:
  explicit WempClient(std::string_view base);

  const std::string& base_url() const { return base_url_; }
  bool has_token() const { return token_.has_value(); }
  // The wait between connection attempts; the default sleeps.
  void set_pause(Pause pause) { pause_ = std::move(pause); }

  Result<void> login();
  Result<Json> get_json(std::string_view path);
  Result<Json> post_json(std::string_view path, const Json& body);
  Result<Json> put_empty(std::string_view path);
  template <class T>
  Result<T> get(std::string_view path);
  template <class T>
  Result<T> post(std::string_view path, const Json& body);

  // Creates the periodic gathering task unless some task already has a schedule. Only a failed creation is
  // reported.
  Result<void> ensure_gather_task();

  Result<MpFromArticle> mp_by_article(std::string_view link);
  Result<std::string> add_mp(const MpFromArticle& mp);
  Result<void> collect_book(const WereadBook& book);
  Result<std::vector<WereadBook>> bookshelf();
  Result<bool> auth_status();
  Result<WempQr> qr_start(int64_t now_seconds);
  Result<WempQrStatus> qr_status();

 private:
  using Build = std::function<platform::http::Request()>;
  platform::http::Request prepare(std::string method, std::string_view path) const;
  Result<void> authorize(platform::http::Request& request);
  // Up to 10 attempts, 2 s apart, while the connection cannot be made.
  Result<platform::http::Response> send_req(const Build& build);
  Result<platform::http::Response> send_authed(std::string method, std::string_view path,
                                               std::optional<std::string> json_body);
  template <class T>
  Result<T> parse(const platform::http::Response& response);

  std::string base_url_;
  std::optional<std::string> token_;
  std::shared_ptr<platform::http::Client> http_;
  Pause pause_;
};

}  // namespace tidewell_core::wemp
