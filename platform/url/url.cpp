/*
 * Turns a string, with or without a base URL, into a Url by a state machine that walks the cleaned
 * input byte by byte, and builds the getters' strings from the stored parts. The parse functions
 * and join all end in Parser::run, which fills a fresh Url and calls serialise() last, so that
 * href_ matches the parts. The states share a position and a buffer, and a state that steps back
 * lets the next one see the same character. A failure returns at once, without a Url.
 */
#include "platform/url/url.hpp"

#include <string>

#include "platform/text/ascii.hpp"
#include "platform/url/host.hpp"
#include "platform/url/percent.hpp"

namespace platform::url {

using detail::EncodeSet;
using detail::percent_encode_into;

namespace {

// -1 means that there is no default. A parsed port is not negative, so it cannot match, and "file"
// has no default either.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// The drive letter must be all that is left or be followed by a delimiter: "C:/x" and "C|" count,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The path encode set leaves '%' alone, so an escaped dot reaches these tests still as "%2e" or
// "%2E" and has to count as a dot.
bool is_single_dot(std::string_view s) { return s == "." || text::ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || text::ascii_iequals(s, ".%2e") || text::ascii_iequals(s, "%2e.") ||
         text::ascii_iequals(s, "%2e%2e");
}

// Input as the parser sees it: outer C0 controls and spaces trimmed, tabs and newlines removed, and
// malformed UTF-8 replaced, since the standard works on scalar values.
std::string clean_input(std::string_view raw) {
  size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end;) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // The length test comes first, so the loop does not read past the trimmed end.
    bool ok = len > 0 && i + len <= end;
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    // Two lead bytes restrict the byte after them: E0 followed by less than A0 is an overlong
    // form, and ED followed by A0 or more is a surrogate.
    if (ok && len == 3) {
      auto c1 = static_cast<unsigned char>(raw[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    // Likewise F0 followed by less than 90 is overlong, and F4 followed by 90 or more lies above
    // U+10FFFF.
    if (ok && len == 4) {
      auto c1 = static_cast<unsigned char>(raw[i + 1]);
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(raw.substr(i, len));
      i += len;
    } else {
      // Just one byte is consumed, so the next is judged afresh: a cut-off E2 82 at the end gives
      // two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment
};

}  // namespace

// Runs the state machine in one static function whose locals hold all the state. It stands outside
// the unnamed namespace because Url's friend declaration names platform::url::Parser, and run
// writes Url's private fields directly.
class Parser {
 public:
  // On failure `why`, when given, receives the reason in a few words.
  static std::optional<Url> run(std::string_view raw, const Url* base, std::string* why = nullptr) {
    auto fail = [why](std::string_view reason) -> std::optional<Url> {
      if (why) *why = reason;
      return std::nullopt;
    };
    // Passes the reason from detail::parse_host on to `why`, so the states below just return
    // nullopt when the host is bad.
    auto parse_host = [&](std::string_view input, bool is_opaque) {
      std::string reason;
      auto host = detail::parse_host(input, is_opaque, &reason);
      if (!host && why) *why = reason;
      return host;
    };
    Url url;
    std::string input = clean_input(raw);
    const auto n = static_cast<ptrdiff_t>(input.size());
    // -1 stands for the end of the input. Bytes come back as 0 to 255, so none can be mistaken for
    // it.
    auto at = [&](ptrdiff_t i) -> int { return i >= 0 && i < n ? static_cast<unsigned char>(input[i]) : -1; };
    auto remaining_starts = [&](ptrdiff_t p, char c) { return at(p + 1) == c; };
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    bool special = false;

    // Drops the last segment, except that a file path consisting of just a drive letter stays:
    // "/C:/.." gives "/C:/".
    auto shorten_path = [&]() {
      if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0])) return;
      if (!url.path_.empty()) url.path_.pop_back();
    };
    auto copy_authority = [&]() {
      url.username_ = base->username_;
      url.password_ = base->password_;
      url.host_ = base->host_;
      url.port_ = base->port_;
    };

    // Each round ends with ++p, so --p in a state makes the next state read the same character
    // again.
    for (ptrdiff_t p = 0;; ++p) {
      const int c = at(p);
      switch (state) {
        case State::scheme_start:
          if (is_alpha(c)) {
            buffer += static_cast<char>(c | 0x20);
            state = State::scheme;
          } else {
            state = State::no_scheme;
            --p;
          }
          break;
        case State::scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += static_cast<char>(is_alpha(c) ? (c | 0x20) : c);
          } else if (c == ':') {
            url.scheme_ = buffer;
            buffer.clear();
            special = special_scheme(url.scheme_);
            if (url.scheme_ == "file") {
              state = State::file;
            } else if (special && base && base->scheme_ == url.scheme_) {
              // With a base of the same scheme, "http:x" is a path relative to it. Without a base,
              // or with one of another scheme, the same text names the host x.
              state = State::special_relative_or_authority;
            } else if (special) {
              state = State::special_authority_slashes;
            } else if (remaining_starts(p, '/')) {
              state = State::path_or_authority;
              ++p;
            } else {
              // No slash follows the colon, as in "mailto:x", so the path is one string that is
              // not split into segments. Its single entry must exist before the opaque_path state
              // appends to path_[0].
              url.opaque_path_ = true;
              url.path_.assign(1, std::string());
              state = State::opaque_path;
            }
          } else {
            // There is no scheme after all, as in "a/b": the letters gathered so far belong to a
            // relative reference, so reading starts over at the first character.
            buffer.clear();
            state = State::no_scheme;
            p = -1;
          }
          break;
        case State::no_scheme:
          if (!base) return fail("relative URL without a base");
          // An opaque path has no segments to resolve against, so nothing but a fragment can be
          // applied to such a base.
          if (base->opaque_path_ && c != '#') return fail("relative URL against a base that cannot have one");
          if (base->opaque_path_) {
            url.scheme_ = base->scheme_;
            special = special_scheme(url.scheme_);
            url.path_ = base->path_;
            url.opaque_path_ = true;
            url.query_ = base->query_;
            url.fragment_ = std::string();
            state = State::fragment;
          } else {
            state = base->scheme_ == "file" ? State::file : State::relative;
            --p;
          }
          break;
        case State::special_relative_or_authority:
          if (c == '/' && remaining_starts(p, '/')) {
            state = State::special_authority_ignore_slashes;
            ++p;
          } else {
            state = State::relative;
            --p;
          }
          break;
        case State::path_or_authority:
          if (c == '/') {
            state = State::authority;
          } else {
            state = State::path;
            --p;
          }
          break;
        case State::relative:
          url.scheme_ = base->scheme_;
          special = special_scheme(url.scheme_);
          if (c == '/' || (special && c == '\\')) {
            state = State::relative_slash;
          } else {
            // With a base path "/a/b" and query "q", an empty input keeps both, "?x" replaces the
            // query, and "c" drops the query and the last segment, giving "/a/c". The base's
            // fragment is not taken over.
            copy_authority();
            url.path_ = base->path_;
            url.query_ = base->query_;
            if (c == '?') {
              url.query_ = std::string();
              state = State::query;
            } else if (c == '#') {
              url.fragment_ = std::string();
              state = State::fragment;
            } else if (c != -1) {
              url.query_.reset();
              shorten_path();
              state = State::path;
              --p;
            }
          }
          break;
        case State::relative_slash:
          if (special && (c == '/' || c == '\\')) {
            state = State::special_authority_ignore_slashes;
          } else if (c == '/') {
            state = State::authority;
          } else {
            // A single slash keeps the base's credentials, host and port but none of its path or
            // query.
            copy_authority();
            state = State::path;
            --p;
          }
          break;
        case State::special_authority_slashes:
          state = State::special_authority_ignore_slashes;
          if (c == '/' && remaining_starts(p, '/'))
            ++p;
          else
            --p;
          break;
        case State::special_authority_ignore_slashes:
          if (c != '/' && c != '\\') {
            state = State::authority;
            --p;
          }
          break;
        case State::authority:
          if (c == '@') {
            // The earlier '@' turned out to be part of the credentials, so it is put back in
            // escaped form: "a@b@h" gives the username "a%40b" and the host h.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char ch : buffer) {
              // The first ':' separates username and password; later ones are data and get
              // encoded, so "u:p:q@" gives the password "p%3Aq".
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode_into(password_token_seen ? url.password_ : url.username_, std::string_view(&ch, 1),
                                  EncodeSet::userinfo);
            }
            buffer.clear();
          } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
            p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::host:
          // A colon within brackets belongs to an IPv6 address: in "[::1]:8080" the one after ']'
          // starts the port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail("empty host");
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::port;
          } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
            --p;
            if (special && buffer.empty()) return fail("empty host");
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::path_start;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;
        case State::port:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
            if (!buffer.empty()) {
              long port = 0;
              for (char d : buffer) {
                port = port * 10 + (d - '0');
                // Tested after each digit, so a long run of digits fails before `port` can
                // overflow.
                if (port > 65535) return fail("port number out of range");
              }
              // The number is compared, not its text, so both ":80" and ":080" disappear from an
              // http URL.
              if (port == default_port(url.scheme_))
                url.port_.reset();
              else
                url.port_ = static_cast<int>(port);
              buffer.clear();
            }
            state = State::path_start;
            --p;
          } else {
            return fail("invalid port number");
          }
          break;
        case State::file:
          url.scheme_ = "file";
          special = true;
          url.host_ = std::string();
          if (c == '/' || c == '\\') {
            state = State::file_slash;
          } else if (base && base->scheme_ == "file") {
            url.host_ = base->host_;
            url.path_ = base->path_;
            url.query_ = base->query_;
            if (c == '?') {
              url.query_ = std::string();
              state = State::query;
            } else if (c == '#') {
              url.fragment_ = std::string();
              state = State::fragment;
            } else if (c != -1) {
              url.query_.reset();
              // A drive letter starts a path of its own. Against the path "/C:/a/b", "c" gives
              // "/C:/a/c", but "D|/c" gives "/D:/c".
              if (!starts_with_windows_drive_letter(std::string_view(input).substr(p)))
                shorten_path();
              else
                url.path_.clear();
              state = State::path;
              --p;
            }
          } else {
            state = State::path;
            --p;
          }
          break;
        case State::file_slash:
          if (c == '/' || c == '\\') {
            state = State::file_host;
          } else {
            if (base && base->scheme_ == "file") {
              url.host_ = base->host_;
              // A single slash goes to the root of the base's drive: "/x" against the path "/C:/a"
              // gives "/C:/x", unless the input names a drive itself.
              if (!starts_with_windows_drive_letter(std::string_view(input).substr(p)) && !base->path_.empty() &&
                  is_normalized_windows_drive_letter(base->path_[0]))
                url.path_.push_back(base->path_[0]);
            }
            state = State::path;
            --p;
          }
          break;
        case State::file_host:
          if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              // The buffer stays: it becomes the first path segment.
              state = State::path;
            } else if (buffer.empty()) {
              url.host_ = std::string();
              state = State::path_start;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return std::nullopt;
              // In a file URL "localhost" means the same as no host, so both forms end up with the
              // same href.
              if (*host == "localhost") host->clear();
              url.host_ = std::move(*host);
              buffer.clear();
              state = State::path_start;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::path_start:
          if (special) {
            state = State::path;
            if (c != '/' && c != '\\') --p;
          } else if (c == '?') {
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          } else if (c != -1) {
            state = State::path;
            if (c != '/') --p;
          }
          break;
        case State::path:
          if (c == -1 || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
            bool slash = c == '/' || (special && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path();
              // With no slash after it, the dot segment was the last one, and the empty segment
              // preserves the trailing slash: "/a/b/.." gives "/a/". With a slash, the next
              // segment is still to come.
              if (!slash) url.path_.emplace_back();
            } else if (is_single_dot(buffer)) {
              if (!slash) url.path_.emplace_back();
            } else {
              // Stored with ':' because shorten_path and the file_slash state recognise just that
              // form of a drive letter.
              if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
              url.path_.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url.query_ = std::string();
              state = State::query;
            } else if (c == '#') {
              url.fragment_ = std::string();
              state = State::fragment;
            }
          } else {
            char ch = static_cast<char>(c);
            percent_encode_into(buffer, std::string_view(&ch, 1), EncodeSet::path);
          }
          break;
        case State::opaque_path:
          if (c == '?') {
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          } else if (c == ' ') {
            // A space before a query or fragment would be lost to trimming when those are removed.
            url.path_[0] += (at(p + 1) == '?' || at(p + 1) == '#') ? "%20" : " ";
          } else if (c != -1) {
            char ch = static_cast<char>(c);
            percent_encode_into(url.path_[0], std::string_view(&ch, 1), EncodeSet::c0_control);
          }
          break;
        case State::query:
          if (c == '#' || c == -1) {
            // The query is gathered raw and encoded in one go when it ends. For special schemes
            // the apostrophe is escaped too.
            percent_encode_into(*url.query_, buffer, special ? EncodeSet::special_query : EncodeSet::query);
            buffer.clear();
            if (c == '#') {
              url.fragment_ = std::string();
              state = State::fragment;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::fragment:
          if (c != -1) {
            char ch = static_cast<char>(c);
            percent_encode_into(*url.fragment_, std::string_view(&ch, 1), EncodeSet::fragment);
          }
          break;
      }
      // Reading -1 is not enough to stop: a state that stepped back at the end has left p below n,
      // and the state it chose still has to run, for example to store the host.
      if (c == -1 && p >= n) break;
    }
    url.serialise();
    return url;
  }
};

void Url::serialise() {
  href_ = scheme_ + ":";
  if (host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) href_ += ":" + password_;
      href_ += "@";
    }
    href_ += *host_;
    if (port_) href_ += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, a path that starts with an empty segment would begin with two slashes, and
    // its next segment would be read back as a host. For scheme "a" and segments "" and "p" this
    // gives "a:/.//p", which parses to the same path.
    href_ += "/.";
  }
  href_ += pathname();
  // An empty query or fragment that is present keeps its '?' or '#' here, whereas search() and
  // hash() return an empty string for it.
  if (query_) href_ += "?" + *query_;
  if (fragment_) href_ += "#" + *fragment_;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) { return Parser::run(input, base); }

Expected<Url, std::string> Url::parse_or_error(std::string_view input) {
  std::string why;
  auto url = Parser::run(input, nullptr, &why);
  if (!url) return unexpected(std::move(why));
  return std::move(*url);
}

// The base is parsed first, so a bad base fails the call even when `input` is absolute. The
// pointer passed on is needed just during run, which copies what it takes from the base.
std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = Parser::run(base, nullptr);
  if (!parsed_base) return std::nullopt;
  return Parser::run(input, &*parsed_base);
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::scheme() const { return scheme_; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }
std::string Url::host() const {
  if (!host_) return {};
  return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}
std::string Url::hostname() const { return host_.value_or(std::string()); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) out += "/" + segment;
  return out;
}
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }
bool Url::is_special() const { return special_scheme(scheme_); }
bool Url::has_host() const { return host_.has_value(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
    return scheme_ + "://" + host();
  return "null";
}

std::optional<std::string> join(std::string_view base, std::string_view relative) {
  auto url = Url::parse(relative, base);
  if (!url) return std::nullopt;
  return url->href();
}

}  // namespace platform::url
