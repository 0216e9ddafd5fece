/*
 * Turns the ItemDraft that a format reader has filled into a finished ParsedItem, and holds the
 * text helpers used on the way. finish_item settles link, title, author and date first, then picks
 * the body, adds players for audio and video enclosures to it and chooses a header image. The guid
 * comes last, because its fallbacks are the finished link and a hash over the finished title and
 * body. No state is kept between calls.
 */
#include "core/feed/parse/item.hpp"

#include <cstdint>

#include "core/feed/parse/dates.hpp"
#include "core/feed/parse/html_entities.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/escape.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed::parse {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Plain text as HTML: blank lines separate paragraphs, single line breaks stay breaks.
std::string paragraphs(std::string_view text) {
  std::string out;
  // Once trimmed, the text cannot end in a line break, so next == t.size() below can only mean
  // that no blank line was found. In "a\nb\n \nc" the scan stops at k = 3 and sets next to 6: a
  // and b share a paragraph with a break between them, and c gets its own.
  std::string t = trim(text);
  size_t i = 0;
  while (i < t.size()) {
    size_t end = i;
    // A paragraph ends at a line holding only white space.
    size_t next = t.size();
    for (size_t k = i; k < t.size(); ++k) {
      if (t[k] != '\n') continue;
      size_t j = k + 1;
      while (j < t.size() && t[j] != '\n' && is_space(t[j])) ++j;
      if (j < t.size() && t[j] == '\n') {
        end = k;
        next = j + 1;
        break;
      }
    }
    if (next == t.size()) end = t.size();
    std::string para = trim(std::string_view(t).substr(i, end - i));
    // Longer runs of blank lines leave empty pieces, which must not turn into empty paragraphs.
    if (!para.empty()) {
      out += "<p>";
      size_t start = 0;
      while (true) {
        size_t nl = para.find('\n', start);
        platform::text::escape_markup(
            out, trim(std::string_view(para).substr(start, nl == std::string::npos ? nl : nl - start)));
        if (nl == std::string::npos) break;
        out += "<br>";
        start = nl + 1;
      }
      out += "</p>";
    }
    i = next;
  }
  return out;
}

// White space alone gives an empty string, which finish_item relies on to move to its next source
// for the body. HTML keeps its markup as it stands; plain text is escaped and split by paragraphs.
std::string as_html(const Text& text) {
  if (trim(text.value).empty()) return {};
  if (text.html) return trim(text.value);
  return paragraphs(text.value);
}

// "audio", "video", "image" or empty, from the medium, the MIME type or the file name.
std::string kind_of(const Enclosure& e) {
  if (e.medium == "audio" || e.medium == "video" || e.medium == "image") return e.medium;
  for (std::string_view kind : {"audio", "video", "image"})
    if (e.type.rfind(std::string(kind) + "/", 0) == 0) return std::string(kind);
  // A stated type outranks the file name: "application/pdf" on an address ending in .mp3 gives no
  // kind. The extensions below count only when the type is empty.
  if (!e.type.empty()) return {};
  // The query and fragment are cut off first, so "/A.MP3?x=1" is compared as "/a.mp3".
  std::string path = platform::text::ascii_lower(e.url.substr(0, e.url.find_first_of("?#")));
  auto ends = [&](std::string_view ext) {
    return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
  };
  for (std::string_view ext : {".mp3", ".m4a", ".aac", ".ogg", ".oga", ".opus", ".wav", ".flac"})
    if (ends(ext)) return "audio";
  for (std::string_view ext : {".mp4", ".m4v", ".webm", ".mov", ".ogv"})
    if (ends(ext)) return "video";
  for (std::string_view ext : {".jpg", ".jpeg", ".png", ".gif", ".webp", ".avif"})
    if (ends(ext)) return "image";
  return {};
}

// Looks for the address both raw and escaped, since an address with "&" usually stands escaped in
// markup. The escaping options match those finish_item uses for its players, so an enclosure
// listed twice gets one player.
bool body_mentions(std::string_view body, const std::string& url) {
  if (body.find(url) != std::string_view::npos) return true;
  std::string escaped;
  platform::text::escape_markup(escaped, url, {.attribute = true});
  return body.find(escaped) != std::string_view::npos;
}

}  // namespace

// Length of a Unicode white-space character at `i`, 0 when there is none. U+00A0 and the other fixed spaces
// count: titles use them for layout, not meaning.
static size_t space_at(std::string_view t, size_t i) {
  auto b = [&](size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
  if (is_space(t[i])) return 1;
  if (b(i) == 0xC2 && (b(i + 1) == 0xA0 || b(i + 1) == 0x85)) return 2;
  if (b(i) == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
  if (b(i) == 0xE2 && b(i + 1) == 0x80 &&
      (b(i + 2) <= 0x8A || b(i + 2) == 0xA8 || b(i + 2) == 0xA9 || b(i + 2) == 0xAF))
    return 3;                                                          // U+2000..U+200A, U+2028, U+2029, U+202F
  if (b(i) == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;  // U+205F
  if (b(i) == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string collapse_space(std::string_view text) {
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = space_at(text, i)) {
      // A space is only noted here and written before the next visible character. Leading space is
      // dropped because `out` is still empty, and trailing space because nothing follows it.
      pending = !out.empty();
      i += n;
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += text[i++];
  }
  return out;
}

// A guess from the first convincing sign: "<" directly before a letter, "/" or "!", or a reference
// closed by ";". So "3 < 4" and "AT&T" stay plain text, while "&#8217;" counts as HTML.
bool looks_like_html(std::string_view t) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == '<') {
      char n = t[i + 1];
      if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || n == '/' || n == '!') return true;
    } else if (t[i] == '&') {
      size_t j = i + 1;
      if (j < t.size() && t[j] == '#') ++j;
      size_t k = j;
      while (k < t.size() && k - j < 32 &&
             ((t[k] >= 'a' && t[k] <= 'z') || (t[k] >= 'A' && t[k] <= 'Z') || (t[k] >= '0' && t[k] <= '9')))
        ++k;
      if (k > j && k < t.size() && t[k] == ';') return true;
    }
  }
  return false;
}

// Works in one pass and never rescans what it has decoded, so "&amp;lt;" becomes the text "&lt;".
// Each tag leaves a space, keeping words apart when only a tag stood between them; feed_title
// collapses the surplus afterwards.
std::string html_to_plain(std::string_view html) {
  std::string out;
  for (size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      size_t end = html.find('>', i);
      // A "<" that is never closed is kept as text along with everything after it, and references
      // in that rest stay undecoded.
      if (end == std::string_view::npos) {
        out.append(html.substr(i));
        break;
      }
      out += ' ';
      i = end + 1;
      continue;
    }
    if (c == '&') {
      // Looked for only as far as the longest reference reaches, so a text of ampersands takes one pass.
      size_t semi = html.substr(0, i + 35).find(';', i);
      if (semi != std::string_view::npos) {
        std::string_view ref = html.substr(i + 1, semi - i - 1);
        if (!ref.empty() && ref[0] == '#') {
          bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
          uint32_t v = 0;
          // At least one digit is required, so "&#;" and "&#x;" stay in the text as written, as do
          // unknown names.
          bool ok = ref.size() > (hex ? 2u : 1u);
          for (size_t k = hex ? 2 : 1; ok && k < ref.size(); ++k) {
            char d = ref[k];
            int digit = d >= '0' && d <= '9'          ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                      : -1;
            if (digit < 0 || v > 0x10FFFF)
              ok = false;
            else
              v = v * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
          }
          if (ok) {
            // A reference to NUL reads as U+FFFD, as in HTML.
            platform::text::append_utf8(out, v == 0 ? 0xFFFD : v);
            i = semi + 1;
            continue;
          }
        } else if (auto text = html_entity(ref)) {
          out.append(*text);
          i = semi + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  // This has to follow the decoding, because numeric references can yield such characters too:
  // "&#146;" gives U+0092, which becomes U+2019.
  return fix_c1(std::move(out));
}

std::string fix_c1(std::string text) {
  // Indexed by code point minus 0x80, so U+0092 reads entry 18, 0x2019. Entries that equal their
  // own code point leave the character unchanged.
  static constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (text.find('\xC2') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // U+0080 to U+009F are encoded as 0xC2 and one byte from 0x80 to 0x9F. The upper limit keeps
    // U+00A0 and later characters, which share the 0xC2 lead byte, out of the table.
    if (text[i] == '\xC2' && next >= 0x80 && next < 0xA0) {
      platform::text::append_utf8(out, kHigh[next - 0x80]);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string absolute_http(std::string_view base, std::string_view ref) {
  std::string r = trim(ref);
  // An empty reference would otherwise resolve to the base address itself and pass for a real
  // link.
  if (r.empty()) return {};
  auto url = platform::url::Url::parse(r, base);
  // With a base that cannot be used, a reference that is already absolute can still be read by
  // itself.
  if (!url) url = platform::url::Url::parse(r);
  if (!url) return {};
  std::string scheme = url->scheme();
  return scheme == "http" || scheme == "https" ? url->href() : std::string();
}

std::string author_name(std::string_view text) {
  std::string t = collapse_space(text);
  // "editor@example.com (Jane Doe)"
  size_t open = t.find(" (");
  // The "@" before the bracket is what marks a mail address, so "Jane Doe (Staff)" is returned
  // whole. An empty text never reaches t.back(), because no " (" is found in it.
  if (open != std::string::npos && t.back() == ')' && t.substr(0, open).find('@') != std::string::npos)
    return trim(std::string_view(t).substr(open + 2, t.size() - open - 3));
  return t;
}

// fix_c1 must run before collapse_space, which would take U+0085 for white space and lose the
// ellipsis it stands for.
std::string feed_title(std::string_view text, bool html) {
  return collapse_space(html ? html_to_plain(text) : fix_c1(std::string(text)));
}

ParsedItem finish_item(ItemDraft d, std::string_view feed_author) {
  ParsedItem out;
  NewArticle& a = out.article;
  a.link = d.link;
  // The id serves as a link only if it resolves to an HTTP(S) address; the guid below still takes
  // the id as written.
  if (a.link.empty() && d.id_is_permalink) a.link = absolute_http(d.base, d.id);
  a.title = feed_title(d.title.value, d.title.html);
  a.author = author_name(fix_c1(d.author));
  if (a.author.empty()) a.author = author_name(feed_author);
  a.published_at = parse_date(d.date_text);

  std::string body = as_html(d.content);
  std::string description = as_html(d.description);
  // The body falls back from content to description to the media description. description_html is
  // filled from the description alone, even when that text also became the body.
  if (body.empty()) body = description;
  if (body.empty()) body = paragraphs(d.media_description);

  std::optional<std::string> header;
  // Runs after the body is chosen, so that an enclosure the body already shows is not added again.
  // The first image enclosure becomes the header; a later one is ignored.
  for (const Enclosure& e : d.enclosures) {
    if (e.url.empty()) continue;
    std::string kind = kind_of(e);
    if (kind == "image") {
      if (!header) header = e.url;
    } else if ((kind == "audio" || kind == "video") && !body_mentions(body, e.url)) {
      body += "<" + kind + " controls src=\"";
      platform::text::escape_markup(body, e.url, {.attribute = true});
      body += "\"></" + kind + ">";
    }
  }
  // These candidates count only when no enclosure gave a header. Readers may leave empty entries
  // in the list, and the first non-empty one wins.
  for (const std::string& image : d.images)
    if (!header && !image.empty()) header = image;
  a.image_header = header;

  a.content_html = fix_c1(std::move(body));
  out.description_html = fix_c1(std::move(description));

  a.guid = trim(d.id);
  if (a.guid.empty()) a.guid = a.link;
  // Without id or link the item is known by its contents, so a changed title, date or body gives a
  // new guid. The raw date text is hashed, so even a date that parse_date cannot read helps to
  // tell items apart.
  if (a.guid.empty()) a.guid = platform::crypto::sha256_hex(a.title + '\n' + d.date_text + '\n' + a.content_html);
  return out;
}

}  // namespace tidewell_core::feed::parse
