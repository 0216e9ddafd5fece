/*
 * Turns HTML into plain text and finds a lead image. The text view walks the parsed tree and feeds
 * a line builder, which holds the current line, a pending space and a preformatted flag until a
 * block boundary ends the line. The summary then works on plain text, not on HTML, so markup has
 * to be removed before it is called.
 */
#include <algorithm>
#include <array>

#include "core/feed/sanitize.hpp"
#include "platform/html/document.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {
namespace {

using platform::html::Document;
using platform::html::kNone;
using platform::html::Node;
using platform::html::NodeId;
using platform::html::NodeKind;

constexpr auto kSilent = std::to_array<std::string_view>(
    {"script", "style", "noscript", "template", "head", "title", "svg", "iframe", "object", "embed", "select"});

// Each of these ends the current line both on entry and on exit, so text before, inside and after
// it stays apart.
constexpr auto kBlocks = std::to_array<std::string_view>(
    {"address", "article", "aside", "blockquote", "body",     "br",         "caption", "center", "dd",    "details",
     "dialog",  "div",     "dl",    "dt",         "fieldset", "figcaption", "figure",  "footer", "form",  "h1",
     "h2",      "h3",      "h4",    "h5",         "h6",       "header",     "hr",      "html",   "li",    "main",
     "nav",     "ol",      "p",     "pre",        "section",  "summary",    "table",   "tbody",  "tfoot", "thead",
     "tr",      "ul",      "audio", "video",      "picture",  "legend",     "menu",    "dir"});

template <class Array>
bool among(std::string_view name, const Array& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Collects text into lines, collapsing white space unless it is preformatted. A line reaches the
// output when it is ended, so finish() is needed for the last one, and it empties the builder.
class Lines {
 public:
  void text(std::string_view text, bool preformatted) {
    if (preformatted) preformatted_ = true;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (preformatted && c == '\n') {
        end_line();
        // end_line() has just cleared the flag; setting it again keeps the indentation of the next
        // line of the same text.
        preformatted_ = true;
        continue;
      }
      // Looks for the two UTF-8 bytes of a no-break space, which is then treated like other white
      // space.
      bool nbsp = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
      if (is_space(c) || nbsp) {
        if (nbsp) ++i;
        if (preformatted) {
          line_ += ' ';
        } else {
          space_ = true;
        }
        continue;
      }
      // A held space is written just before the next visible character, so runs collapse to one
      // and a line does not begin with one.
      if (space_ && !line_.empty()) line_ += ' ';
      space_ = false;
      line_ += c;
    }
  }
  // Separates table cells: a row with a and b in two cells gives "a b", even with no white space
  // between the tags.
  void cell() { space_ = true; }
  void end_line() {
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    // A line of nothing but spaces finds no start and is dropped, which is why doubled line ends
    // leave no blank lines.
    size_t start = line_.find_first_not_of(' ');
    if (start != std::string::npos) {
      if (!out_.empty()) out_ += '\n';
      // Indentation is part of preformatted text.
      out_.append(line_, preformatted_ ? 0 : start);
    }
    line_.clear();
    space_ = false;
    preformatted_ = false;
  }
  std::string finish() {
    end_line();
    return std::move(out_);
  }

 private:
  std::string out_, line_;
  bool space_ = false;
  bool preformatted_ = false;
};

}  // namespace

std::string html_to_text(std::string_view html) {
  Document doc = Document::parse_fragment(html);
  Lines lines;
  // A depth rather than a flag, so that leaving an inner pre does not end the outer one.
  int preformatted = 0;
  auto leave = [&](NodeId element) {
    // The depth falls before the line is ended; the builder has its own flag, so the last line of
    // a pre still keeps its indentation.
    const Node& node = doc[element];
    if (node.name == "pre") --preformatted;
    if (among(node.name, kBlocks)) lines.end_line();
  };
  auto enter = [&](NodeId id) {
    const Node& node = doc[id];
    if (node.kind == NodeKind::Text) {
      lines.text(node.text, preformatted > 0);
      return false;
    }
    if (node.kind != NodeKind::Element || among(node.name, kSilent)) return false;
    if (node.name == "pre") ++preformatted;
    if (node.name == "td" || node.name == "th") lines.cell();
    if (among(node.name, kBlocks)) lines.end_line();
    return true;
  };
  platform::html::walk(doc, Document::root(), enter, leave);
  return lines.finish();
}

std::string one_line_summary(std::string_view text, size_t limit) {
  std::string out;
  size_t characters = 0;
  bool space = false;
  for (size_t i = 0; i < text.size() && characters < limit; ++i) {
    char c = text[i];
    bool nbsp = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
    if (is_space(c) || nbsp) {
      if (nbsp) ++i;
      // White space before the first character is ignored, and white space that ends the input
      // stays pending and is not written.
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      // The joining space counts towards the limit like any other character.
      ++characters;
      space = false;
      if (characters >= limit) break;
    }
    // Count code points: continuation bytes belong to the character before them.
    out += c;
    while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) out += text[++i];
    ++characters;
  }
  return out;
}

}  // namespace tidewell_core::feed

namespace tidewell_core::feed::parse {

std::optional<std::string> extract_first_image(std::string_view html, std::optional<std::string_view> base) {
  if (html.find("<img") == std::string_view::npos) return std::nullopt;
  Document doc = Document::parse_fragment(html);
  for (NodeId id = Document::root(); id != kNone; id = doc.following(id, Document::root())) {
    if (!doc.is_element(id, "img")) continue;
    const std::string* src = doc.attribute(id, "src");
    // An image without src is passed over and the search goes on, while an empty or data: one
    // below ends it with no result.
    if (src == nullptr) continue;
    size_t begin = 0, end = src->size();
    while (begin < end && static_cast<unsigned char>((*src)[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>((*src)[end - 1]) <= 0x20) --end;
    std::string value = src->substr(begin, end - begin);
    if (value.empty() || value.rfind("data:", 0) == 0) return std::nullopt;
    if (base) {
      // If the join fails, the trimmed address is returned as written.
      if (auto joined = platform::url::join(*base, value)) return joined;
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace tidewell_core::feed::parse
