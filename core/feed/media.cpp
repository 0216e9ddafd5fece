/*
 * Two independent passes over HTML text that copy their input through and change just the
 * addresses. rewrite_media_urls scans for media tags and hands each quoted src, poster or srcset
 * value to proxy_value, which undoes the markup escapes, asks wants_proxy and wraps the address
 * with proxied_url. adapt_resource_html is a plain substitution from loop-back prefixes to scheme
 * prefixes. Both forms of the proxy prefix are recognised by wants_proxy, so a rewritten address
 * is not wrapped a second time, whichever pass ran before.
 */
#include "core/feed/media.hpp"

#include <array>

#include "core/feed/address.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/escape.hpp"

namespace tidewell_core::feed {
namespace {

constexpr std::string_view kProxyPrefix = "http://rssimg.localhost/";
constexpr std::string_view kProxySchemePrefix = "rssimg://localhost/";
constexpr std::string_view kBookPrefix = "http://ebook.localhost/";
constexpr std::string_view kBookSchemePrefix = "ebook://localhost/";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The five escapes that the cleaner writes, plus numeric references, undone.
std::string unescape(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed = {
      {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"}}};
  std::string out;
  // One pass from left to right, and what was written is not read again: "&amp;lt;" gives "&lt;"
  // and not "<". Replacing one entity after another over the whole string would undo two levels of
  // escaping.
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '&') {
      bool done = false;
      for (const auto& [entity, text] : kNamed) {
        if (value.substr(i, entity.size()) == entity) {
          out += text;
          i += entity.size();
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += value[i++];
  }
  return out;
}

// Only absolute web addresses can be fetched by the proxy; everything else is left for the page to handle.
bool wants_proxy(std::string_view raw) {
  std::string_view value = raw;
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  if (value.empty() || platform::text::ascii_istarts_with(value, "data:")) return false;
  // Wrapping an address that already points at the proxy would make the proxy fetch itself, so a
  // second run over the same HTML leaves it as it is.
  if (platform::text::ascii_istarts_with(value, kProxyPrefix) ||
      platform::text::ascii_istarts_with(value, kProxySchemePrefix))
    return false;
  if (platform::text::ascii_istarts_with(value, kBookPrefix) ||
      platform::text::ascii_istarts_with(value, kBookSchemePrefix))
    return false;
  return platform::text::ascii_istarts_with(value, "http://") || platform::text::ascii_istarts_with(value, "https://");
}

// `escaped` is the attribute value as it stands in the markup. A single address that needs no
// proxy goes back in exactly that form; a srcset is taken apart and written anew even when none of
// its candidates changed.
std::string proxy_value(std::string_view escaped, bool srcset) {
  if (!srcset) {
    std::string address = unescape(escaped);
    // The proxied form needs no escaping: after the fixed prefix it holds just unreserved
    // characters and percent escapes, so no quote or ampersand can end up in the attribute.
    return wants_proxy(address) ? proxied_url(address) : std::string(escaped);
  }
  std::vector<address::Candidate> candidates = address::parse_srcset(unescape(escaped));
  for (address::Candidate& candidate : candidates) {
    if (wants_proxy(candidate.url)) candidate.url = proxied_url(candidate.url);
  }
  // Candidates that stayed may hold characters that need escaping again.
  return platform::text::escape_markup(address::join_srcset(candidates), {.attribute = true});
}

// A slash is no name character, so a closing tag such as "</video>" gives an empty name in
// rewrite_media_urls and passes through as text.
bool is_name_char(char c) { return !is_space(c) && c != '>' && c != '/' && c != '=' && c != '"' && c != '\''; }

}  // namespace

std::string proxied_url(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kProxyPrefix);
  out += "?u=";
  for (char ch : address) {
    // Through unsigned char, since a plain char may be negative for bytes above 0x7F and the shift
    // below would then index outside kHex. The byte 0x2F, a slash, becomes "%2F".
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string rewrite_media_urls(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t name_end = lt + 1;
    while (name_end < html.size() && is_name_char(html[name_end])) ++name_end;
    std::string name;
    for (size_t k = lt + 1; k < name_end; ++k) name += platform::text::ascii_lower(html[k]);
    if (name != "img" && name != "video" && name != "audio" && name != "source") {
      // Just the "<" and the name are copied here; the rest of the tag goes out with the next
      // piece, up to the following "<".
      out.append(html.substr(i, name_end - i));
      i = name_end;
      continue;
    }
    out.append(html.substr(i, name_end - i));
    size_t k = name_end;
    // Attributes up to the closing '>'.
    while (k < html.size() && html[k] != '>') {
      if (!is_name_char(html[k])) {
        out += html[k++];
        continue;
      }
      size_t attr_start = k;
      while (k < html.size() && is_name_char(html[k])) ++k;
      std::string attr;
      for (size_t m = attr_start; m < k; ++m) attr += platform::text::ascii_lower(html[m]);
      out.append(html.substr(attr_start, k - attr_start));
      size_t eq = k;
      while (eq < html.size() && is_space(html[eq])) ++eq;
      // An attribute without a value: `k` still stands right after the name, so the loop copies
      // the skipped spaces itself.
      if (eq >= html.size() || html[eq] != '=') continue;
      out.append(html.substr(k, eq + 1 - k));
      k = eq + 1;
      while (k < html.size() && is_space(html[k])) out += html[k++];
      if (k >= html.size()) break;
      char quote = html[k];
      if (quote != '"' && quote != '\'') continue;  // unquoted values are not rewritten
      size_t close = html.find(quote, k + 1);
      // An unclosed quote makes the rest of the input the value. `k` then ends at size() + 1,
      // which stops the attribute loop.
      if (close == std::string_view::npos) close = html.size();
      std::string_view value = html.substr(k + 1, close - k - 1);
      out += quote;
      if (attr == "src" || attr == "poster") {
        out += proxy_value(value, false);
      } else if (attr == "srcset") {
        out += proxy_value(value, true);
      } else {
        out.append(value);
      }
      if (close < html.size()) out += quote;
      k = close + 1;
    }
    // `k` stands on the ">", which is copied along with the text that follows the tag.
    i = k;
  }
  // The test is needed for the unclosed quote as well: `i` may be past the end there, and substr
  // would throw.
  if (i < html.size()) out.append(html.substr(i));
  return out;
}

std::string adapt_resource_html(std::string_view html) {
  std::string text(html);
  for (std::string_view scheme : {"rssimg", "rssthumb", "ebook"}) {
    std::string loop_back = "http://" + std::string(scheme) + ".localhost/";
    std::string scheme_form = std::string(scheme) + "://localhost/";
    std::string replaced;
    size_t from = 0;
    for (size_t at = text.find(loop_back); at != std::string::npos; at = text.find(loop_back, from)) {
      replaced.append(text, from, at - from);
      replaced += scheme_form;
      from = at + loop_back.size();
    }
    replaced.append(text, from);
    text = std::move(replaced);
  }
  return text;
}

}  // namespace tidewell_core::feed
