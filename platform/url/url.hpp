#pragma once
// WHATWG URL parsing and serialisation. Getters follow the URL standard's API: protocol() ends in ':',
// search() starts with '?' and hash() with '#' unless empty, host() includes a non-default port.
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

class Url {
 public:
  // Parses `input` against an optional base; nullopt where the standard reports failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);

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
  std::string href_;
  // Offsets into href_ of each component, filled by the parser.
  struct Parts {
    size_t scheme_end = 0;     // index of ':'
    size_t username_begin = 0, username_end = 0;
    size_t password_begin = 0, password_end = 0;
    size_t host_begin = 0, host_end = 0;
    size_t port_begin = 0, port_end = 0;  // digits only
    size_t path_begin = 0, path_end = 0;
    size_t query_begin = std::string::npos;     // index of '?'
    size_t fragment_begin = std::string::npos;  // index of '#'
    bool has_host = false;
  } parts_;
};

// The absolute form of `relative` against `base`, or nullopt when either cannot be parsed.
std::optional<std::string> join(std::string_view base, std::string_view relative);

}  // namespace platform::url
