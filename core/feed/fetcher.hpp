#pragma once
// The shared HTTP client of feeds, full text and icons. Holders share one
// handle; a proxy change rebuilds the client inside it, so every holder sees
// the new one.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/error/error.hpp"
#include "platform/http/client.hpp"

namespace tidewell_core::feed {

struct FetchLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  int max_redirects = 10;
  size_t max_body_bytes = 32u << 20;
};

struct Validators {
  std::optional<std::string> etag, last_modified;
};

struct Fetched {
  bool not_modified = false;
  std::string final_url;
  std::optional<std::string> content_type;
  Validators validators;  // of this response; meaningful only when it carried a body
  std::string body;
};

class Fetcher {
 public:
  // Builds the client with the process-wide proxy current now.
  static Result<Fetcher> create();

  // Builds a new client with the process-wide proxy and swaps it in for every
  // holder.
  Result<void> rebuild() const;

  // A GET of an HTTP or HTTPS address. The validators go out verbatim as
  // If-None-Match and If-Modified-Since; a 304 answers `not_modified`. Other
  // statuses outside 2xx are Error::HttpStatus, a refused scheme Error::Url,
  // anything else on the way Error::Net.
  Result<Fetched> get(const std::string& url, const Validators& validators = {}, const FetchLimits& limits = {}) const;

 private:
  struct Shared {
    mutable std::shared_mutex lock;
    std::shared_ptr<const platform::http::Client> client;
  };
  explicit Fetcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<const platform::http::Client> client() const;

  std::shared_ptr<Shared> shared_;
};

// The charset parameter of a Content-Type value, unquoted; none when absent.
std::optional<std::string> charset_of(const std::optional<std::string>& content_type);

}  // namespace tidewell_core::feed
