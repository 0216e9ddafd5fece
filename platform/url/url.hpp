#pragma once
// WHATWG URL parsing and serialisation. Getters follow the URL standard's API: protocol() ends in ':',
// search() starts with '?' and hash() with '#' unless empty, host() includes a non-default port.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace platform::url {

class Url {
 public:
  // Parses `input` against an optional base; nullopt where the standard reports failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);
  // An absolute URL, or why `input` is none: "relative URL without a base", "invalid IPv6 address", ...
  static Expected<Url, std::string> parse_or_error(std::string_view input);

  const std::string& href() const { return href_; }
  std::string protocol() const;
  std::string scheme() const;  // protocol without ':'
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname plus ":port" when a port is set
  std::string hostname() const;  // serialised host, IPv6 in brackets
  std::string port() const;      // empty when default or absent
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;
  bool is_special() const;
  bool has_host() const;

 private:
  friend class Parser;
  void serialise();

  std::string href_;
  std::string scheme_, username_, password_;
  std::optional<std::string> host_;  // serialised
  std::optional<int> port_;          // absent when default
  std::vector<std::string> path_;    // segments, already percent-encoded
  bool opaque_path_ = false;         // then path_ holds exactly one entry
  std::optional<std::string> query_, fragment_;
};

// The absolute form of `relative` against `base`, or nullopt when either cannot be parsed.
std::optional<std::string> join(std::string_view base, std::string_view relative);

}  // namespace platform::url
