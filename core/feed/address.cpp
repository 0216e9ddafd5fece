/*
 * Decides which addresses from feed content may stay and in what form. clean strips an address,
 * has scheme_of classify it and then allows or refuses it by its use. parse_srcset and join_srcset
 * take a srcset value apart and put it back together, so that a caller can treat each address on
 * its own. youtube_id recognises video addresses by host and path, and youtube_watch_url builds
 * the plain watch address from such an id. Nothing here keeps state or touches the network.
 */
#include "core/feed/address.hpp"

#include "platform/text/ascii.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed::address {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// What a URL parser does before reading: C0 controls and spaces off both ends, tabs and newlines out.
std::string strip(std::string_view raw) {
  // Bytes are compared as unsigned because a plain char may be signed, and the bytes of UTF-8 text
  // would then count as below 0x20 and be trimmed.
  size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    // Removing these before the scheme is read matters: "java\nscript:x" must be judged as
    // "javascript:x", the way a browser reads it.
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out += raw[i];
  }
  return out;
}

// The lower-cased scheme, "" for a relative reference, or none when a colon comes before any path, query or
// fragment delimiter without a valid scheme in front of it (no parser would read that as relative).
std::optional<std::string> scheme_of(std::string_view value) {
  size_t colon = value.find(':');
  size_t delimiter = value.find_first_of("/?#");
  // In "a/b:c" or "//host:80/" the delimiter comes first, so the colon belongs to the path or port
  // and the reference is relative.
  if (colon == std::string_view::npos || (delimiter != std::string_view::npos && delimiter < colon)) {
    return std::string();
  }
  // A scheme starts with a letter and goes on with letters, digits, plus, minus or dot, so "1x:y"
  // and "a b:c" give none.
  if (colon == 0 || !is_alpha(value[0])) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = value[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += platform::text::ascii_lower(c);
  }
  return scheme;
}

bool is_http(std::string_view href) {
  return platform::text::ascii_istarts_with(href, "http://") || platform::text::ascii_istarts_with(href, "https://");
}

}  // namespace

// Works on the stripped value throughout. mailto and data are settled before the base is looked
// at, so they are never joined.
std::optional<std::string> clean(std::string_view raw, Use use, const std::optional<std::string>& base) {
  std::string value = strip(raw);
  if (value.empty()) return std::nullopt;
  auto scheme = scheme_of(value);
  if (!scheme) return std::nullopt;
  if (*scheme == "mailto") {
    if (use != Use::Link) return std::nullopt;
    // Skips the six letters of the scheme and keeps the colon: "MAILTO:a@b" becomes "mailto:a@b".
    return "mailto" + value.substr(6);
  }
  if (*scheme == "data") {
    if (use != Use::Image || !platform::text::ascii_istarts_with(std::string_view(value).substr(5), "image/"))
      return std::nullopt;
    return "data" + value.substr(4);
  }
  // An allow list: any other scheme, such as javascript or ftp, is refused whatever the use.
  if (!scheme->empty() && *scheme != "http" && *scheme != "https") return std::nullopt;
  if (base) {
    auto joined = platform::url::join(*base, value);
    // Checked again after joining, because a relative value takes its scheme from the base, which
    // need not be http.
    if (!joined || !is_http(*joined)) return std::nullopt;
    return joined;
  }
  if (!scheme->empty()) return *scheme + value.substr(scheme->size());
  return value;
}

// "a,b.png 1x, c.png 2x" gives "a,b.png" with "1x" and "c.png" with "2x". The address runs to the
// next white space, so its inner comma stays.
std::vector<Candidate> parse_srcset(std::string_view value) {
  std::vector<Candidate> candidates;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (is_html_space(value[i]) || value[i] == ',')) ++i;
    if (i >= value.size()) break;
    size_t start = i;
    while (i < value.size() && !is_html_space(value[i])) ++i;
    std::string_view url = value.substr(start, i - start);
    Candidate candidate;
    bool ended = false;
    // A comma at the very end of the address closes the candidate: in "a.png, b.png" the first one
    // has no descriptor.
    while (!url.empty() && url.back() == ',') {
      url.remove_suffix(1);
      ended = true;
    }
    candidate.url = std::string(url);
    if (!ended) {
      // Descriptors run to the next comma outside parentheses.
      int depth = 0;
      // A stray closing parenthesis is ignored, while one left open makes the descriptor run to
      // the end of the value.
      size_t desc_start = i;
      while (i < value.size()) {
        char c = value[i];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c == ',' && depth == 0) break;
        ++i;
      }
      std::string_view desc = value.substr(desc_start, i - desc_start);
      std::string normalised;
      // A run of white space is only remembered, then written as one space before the next
      // character, so none is left at either end.
      bool space = false;
      for (char c : desc) {
        if (is_html_space(c)) {
          space = !normalised.empty();
        } else {
          if (space) normalised += ' ';
          space = false;
          normalised += c;
        }
      }
      candidate.descriptor = std::move(normalised);
      if (i < value.size()) ++i;
    }
    if (!candidate.url.empty()) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::string join_srcset(const std::vector<Candidate>& candidates) {
  std::string out;
  for (const Candidate& candidate : candidates) {
    // The space after the comma is needed: "a.png,b.png" would be read back as a single address.
    if (!out.empty()) out += ", ";
    out += candidate.url;
    if (!candidate.descriptor.empty()) {
      out += ' ';
      out += candidate.descriptor;
    }
  }
  return out;
}

namespace {
// The narrow character set also lets youtube_watch_url append an id without percent-encoding.
bool is_video_id(std::string_view id) {
  if (id.size() != 11) return false;
  for (char c : id) {
    if (!is_alpha(c) && !is_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}
}  // namespace

std::optional<std::string> youtube_id(std::string_view raw) {
  std::string url = strip(raw);
  std::string_view rest = url;
  if (platform::text::ascii_istarts_with(rest, "https://")) {
    rest.remove_prefix(8);
  } else if (platform::text::ascii_istarts_with(rest, "http://")) {
    rest.remove_prefix(7);
  } else if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  size_t host_end = rest.find_first_of("/?#");
  std::string host;
  for (char c : rest.substr(0, host_end)) host += platform::text::ascii_lower(c);
  // The port is dropped before the host is compared, so "youtube.com:443" still matches.
  if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  std::string_view tail = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
  std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  std::string_view query;
  if (size_t q = tail.find('?'); q != std::string_view::npos) {
    query = tail.substr(q + 1);
    query = query.substr(0, query.find('#'));
  }
  // Takes the one path segment after the prefix: "/embed/ID/more" yields ID if it is a valid id. A
  // failed match returns none, and the caller goes on to the next form.
  auto segment_after = [&](std::string_view prefix) -> std::optional<std::string> {
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view id = path.substr(prefix.size());
    id = id.substr(0, id.find('/'));
    if (!is_video_id(id)) return std::nullopt;
    return std::string(id);
  };
  if (host == "youtu.be") return segment_after("/");
  if (host != "youtube.com" && host != "www.youtube.com" && host != "m.youtube.com" && host != "youtube-nocookie.com" &&
      host != "www.youtube-nocookie.com") {
    return std::nullopt;
  }
  for (std::string_view prefix : {"/embed/", "/v/", "/shorts/", "/live/"}) {
    if (auto id = segment_after(prefix)) return id;
  }
  if (path == "/watch") {
    while (!query.empty()) {
      std::string_view pair = query.substr(0, query.find('&'));
      // Steps past the pair and its "&"; with "t=5&v=ID" the first round leaves "v=ID". A last
      // pair leaves an empty query, which ends the loop. A v that is no valid id does not stop the
      // search.
      query = pair.size() < query.size() ? query.substr(pair.size() + 1) : std::string_view();
      if (pair.substr(0, 2) == "v=" && is_video_id(pair.substr(2))) return std::string(pair.substr(2));
    }
  }
  return std::nullopt;
}

std::string youtube_watch_url(std::string_view id) { return "https://www.youtube.com/watch?v=" + std::string(id); }

}  // namespace tidewell_core::feed::address
