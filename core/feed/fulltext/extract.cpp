#include "core/feed/fulltext/extract.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "core/feed/sanitize.hpp"
#include "platform/html/document.hpp"
#include "platform/text/ascii.hpp"

namespace tidewell_core::feed::fulltext {
namespace {

using platform::html::Document;
using platform::html::kNone;
using platform::html::Node;
using platform::html::NodeId;
using platform::html::NodeKind;

template <class Array>
bool among(std::string_view name, const Array& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr auto kNoise = std::to_array<std::string_view>(
    {"script", "style",    "noscript", "template", "iframe", "object", "embed", "svg",    "button", "select",
     "input",  "textarea", "nav",      "aside",    "footer", "link",   "meta",  "canvas", "dialog", "menu"});

// Words in class and id values that mark page furniture, and words that mark the article.
constexpr auto kUnlikely = std::to_array<std::string_view>(
    {"banner",   "breadcrumb", "combx",      "comment", "community",  "cookie",     "disqus",    "extra",
     "footer",   "gdpr",       "header",     "legend",  "menu",       "related",    "remark",    "replies",
     "rss",      "share",      "shoutbox",   "sidebar", "skyscraper", "social",     "sponsor",   "supplemental",
     "ad-break", "agegate",    "pagination", "pager",   "popup",      "newsletter", "subscribe", "promo",
     "masthead", "toolbar",    "widget",     "signup",  "outbrain",   "taboola",    "tags",      "byline"});
constexpr auto kMaybe =
    std::to_array<std::string_view>({"and", "article", "body", "column", "content", "main", "shadow"});
constexpr auto kPositive =
    std::to_array<std::string_view>({"article", "body", "content", "entry", "hentry", "h-entry", "main", "page",
                                     "pagination", "post", "text", "blog", "story", "prose"});
constexpr auto kNegative = std::to_array<std::string_view>(
    {"-ad-",    "hidden",   "banner", "combx",    "comment",    "com-",       "contact",  "foot",
     "footer",  "footnote", "gdpr",   "masthead", "media",      "meta",       "outbrain", "promo",
     "related", "scroll",   "share",  "shoutbox", "sidebar",    "skyscraper", "sponsor",  "shopping",
     "tags",    "tool",     "widget", "social",   "newsletter", "subscribe"});
constexpr auto kBlockChildren = std::to_array<std::string_view>(
    {"a",       "blockquote", "dl", "div", "img", "ol", "p",  "pre", "table",  "ul",   "section",
     "article", "figure",     "h1", "h2",  "h3",  "h4", "h5", "h6",  "header", "main", "form"});
constexpr auto kBadRoles = std::to_array<std::string_view>(
    {"navigation", "complementary", "menu", "menubar", "dialog", "alertdialog", "banner", "contentinfo", "search"});

bool contains_any(const std::string& haystack, const auto& needles) {
  for (std::string_view needle : needles) {
    if (haystack.find(needle) != std::string::npos) return true;
  }
  return false;
}

// The text weight from which a result reads as an article rather than a box of a page.
constexpr double kArticleLength = 500;

struct Measure {
  double weight = 0;  // characters, ideographs counting double
  double link = 0;    // of that, inside links
  int commas = 0;
};

// Ideographic scripts carry a word in one or two characters and put no spaces between words.
bool is_wide(uint32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

void measure_text(std::string_view text, Measure& m) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t length = 1;
    if (c >= 0xF0) {
      length = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      length = 2;
      cp = c & 0x1F;
    }
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == 0xA0 || cp == 0x3000) continue;
    if (cp == ',' || cp == 0xFF0C || cp == 0x3001 || cp == 0x3002 || cp == 0xFF1B) ++m.commas;
    m.weight += is_wide(cp) ? 2.0 : 1.0;
  }
}

class Extractor {
 public:
  struct Flags {
    bool strip_unlikely = true;
    bool weigh_classes = true;
    bool clean = true;
  };
  Extractor(Document& doc, std::string_view url, Flags flags) : doc_(doc), url_(url), flags_(flags) {}

  std::optional<Extracted> run() {
    Extracted result;
    result.title = title();
    NodeId body = find_body();
    prune(body);
    measure(body);
    NodeId top = best_candidate(body);
    // A page too short to score is all article.
    if (top == kNone) top = body;
    std::vector<NodeId> parts = with_siblings(top);
    std::string html;
    for (NodeId part : parts) {
      if (flags_.clean) clean_inside(part);
      html += platform::html::outer_html(doc_, part);
    }
    result.html = sanitize_html(html, url_);
    result.text = html_to_text(result.html);
    if (result.text.empty()) return std::nullopt;
    return result;
  }

 private:
  std::string title() {
    std::string fallback;
    for (NodeId id = Document::root(); id != kNone; id = doc_.following(id, Document::root())) {
      const Node& node = doc_[id];
      if (node.kind != NodeKind::Element) continue;
      if (node.name == "meta") {
        const std::string* key = doc_.attribute(id, "property");
        if (key == nullptr) key = doc_.attribute(id, "name");
        const std::string* content = doc_.attribute(id, "content");
        if (key != nullptr && content != nullptr &&
            (platform::text::ascii_lower(*key) == "og:title" || platform::text::ascii_lower(*key) == "twitter:title")) {
          std::string text = one_line_summary(*content, 10000);
          if (!text.empty()) return text;
        }
      } else if (node.name == "title" && fallback.empty()) {
        fallback = one_line_summary(doc_.text_content(id), 10000);
      }
    }
    return fallback;
  }

  NodeId find_body() {
    std::vector<NodeId> bodies = doc_.elements("body");
    return bodies.empty() ? Document::root() : bodies.front();
  }

  std::string class_and_id(NodeId id) const {
    std::string text;
    if (const std::string* c = doc_.attribute(id, "class")) text += *c;
    text += ' ';
    if (const std::string* i = doc_.attribute(id, "id")) text += *i;
    return platform::text::ascii_lower(text);
  }

  bool hidden(NodeId id) const {
    if (doc_.attribute(id, "hidden") != nullptr) return true;
    const std::string* aria = doc_.attribute(id, "aria-hidden");
    if (aria != nullptr && platform::text::ascii_lower(*aria) == "true") return true;
    if (const std::string* style = doc_.attribute(id, "style")) {
      std::string s = platform::text::ascii_lower(*style);
      s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
      if (s.find("display:none") != std::string::npos || s.find("visibility:hidden") != std::string::npos) return true;
    }
    return false;
  }

  bool unlikely(NodeId id) const {
    const Node& node = doc_[id];
    if (node.name == "body" || node.name == "html" || node.name == "article" || node.name == "main" ||
        node.name == "a" || node.name == "table" || node.name == "tbody" || node.name == "tr" || node.name == "td") {
      return false;
    }
    if (const std::string* role = doc_.attribute(id, "role");
        role != nullptr && among(platform::text::ascii_lower(*role), kBadRoles)) {
      return true;
    }
    std::string names = class_and_id(id);
    if (names.size() <= 1) return false;
    return contains_any(names, kUnlikely) && !contains_any(names, kMaybe);
  }

  void prune(NodeId body) {
    for (NodeId id = body; id != kNone;) {
      const Node& node = doc_[id];
      bool remove = false;
      if (id != body) {
        if (node.kind == NodeKind::Comment) {
          remove = true;
        } else if (node.kind == NodeKind::Element) {
          remove = among(node.name, kNoise) || hidden(id) || (flags_.strip_unlikely && unlikely(id));
        }
      }
      if (!remove) {
        id = doc_.following(id, body);
        continue;
      }
      NodeId next = doc_.following(id, body, true);
      doc_.detach(id);
      id = next;
    }
  }

  void measure(NodeId body) {
    measures_.assign(doc_.size(), Measure{});
    std::vector<NodeId> order;
    for (NodeId id = body; id != kNone; id = doc_.following(id, body)) order.push_back(id);
    std::vector<bool> in_link(doc_.size(), false);
    for (NodeId id : order) {
      NodeId parent = doc_[id].parent;
      in_link[static_cast<size_t>(id)] =
          doc_.is_element(id, "a") || (parent != kNone && in_link[static_cast<size_t>(parent)]);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      NodeId id = *it;
      Measure& m = measures_[static_cast<size_t>(id)];
      if (doc_[id].kind == NodeKind::Text) {
        measure_text(doc_[id].text, m);
        if (in_link[static_cast<size_t>(id)]) m.link = m.weight;
      }
      if (id == body) continue;
      Measure& p = measures_[static_cast<size_t>(doc_[id].parent)];
      p.weight += m.weight;
      p.link += m.link;
      p.commas += m.commas;
    }
  }

  const Measure& at(NodeId id) const { return measures_[static_cast<size_t>(id)]; }
  double link_density(NodeId id) const { return at(id).weight > 0 ? at(id).link / at(id).weight : 0; }

  int class_weight(NodeId id) const {
    if (!flags_.weigh_classes) return 0;
    std::string names = class_and_id(id);
    int weight = 0;
    if (contains_any(names, kNegative)) weight -= 25;
    if (contains_any(names, kPositive)) weight += 25;
    return weight;
  }

  double initial_score(NodeId id) const {
    const std::string& name = doc_[id].name;
    double score = class_weight(id);
    if (name == "div" || name == "article" || name == "section" || name == "main") score += 5;
    if (name == "article") score += 10;
    if (name == "pre" || name == "td" || name == "blockquote") score += 3;
    if (name == "address" || name == "ol" || name == "ul" || name == "dl" || name == "dd" || name == "dt" ||
        name == "li" || name == "form") {
      score -= 3;
    }
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') score -= 5;
    if (name == "th") score -= 5;
    return score;
  }

  bool is_paragraph(NodeId id) const {
    const Node& node = doc_[id];
    if (node.kind != NodeKind::Element) return false;
    if (node.name == "p" || node.name == "pre" || node.name == "td" || node.name == "blockquote") return true;
    if (node.name != "div" && node.name != "section" && node.name != "li" && node.name != "span" && node.name != "font")
      return false;
    // A container of text alone counts as a paragraph.
    for (NodeId child = doc_.following(id, id); child != kNone; child = doc_.following(child, id)) {
      if (doc_[child].kind == NodeKind::Element && among(doc_[child].name, kBlockChildren) && doc_[child].name != "a") {
        return false;
      }
    }
    if (node.name == "span") return false;
    // A list item of prose (not a menu entry) reads as a paragraph: some stories are written as lists.
    if (node.name == "li") return link_density(id) < 0.5;
    return true;
  }

  NodeId best_candidate(NodeId body) {
    std::unordered_map<NodeId, double> scores;
    prose_.assign(doc_.size(), false);
    prose_weight_.assign(doc_.size(), 0.0);
    for (NodeId id = body; id != kNone; id = doc_.following(id, body)) {
      if (id == body || !is_paragraph(id)) continue;
      const Measure& m = at(id);
      if (m.weight < 25) continue;
      prose_[static_cast<size_t>(id)] = true;
      prose_weight_[static_cast<size_t>(id)] = m.weight - m.link;
      double score = 1 + m.commas + std::min(std::floor(m.weight / 100), 3.0);
      NodeId ancestor = doc_[id].parent;
      // An item and its list are one level: the box that holds the lists is the story, as it is for paragraphs.
      if (doc_[id].name == "li" && ancestor != body &&
          (doc_.is_element(ancestor, "ul") || doc_.is_element(ancestor, "ol"))) {
        ancestor = doc_[ancestor].parent;
      }
      for (int level = 0; level < 5 && ancestor != kNone && doc_[ancestor].kind == NodeKind::Element; ++level) {
        auto [it, fresh] = scores.try_emplace(ancestor, 0.0);
        if (fresh) it->second = initial_score(ancestor);
        double divider = level == 0 ? 1 : level == 1 ? 2 : level * 3;
        it->second += score / divider;
        if (ancestor == body) break;
        ancestor = doc_[ancestor].parent;
      }
    }
    add_up_prose(body);
    NodeId top = kNone;
    double best = 0;
    for (auto& [id, score] : scores) {
      score *= 1 - link_density(id);
      if (top == kNone || score > best || (score == best && id < top)) {
        top = id;
        best = score;
      }
    }
    scores_ = std::move(scores);
    if (top == kNone) return kNone;
    if (NodeId story = out_of_fragment(top, body); story != top) {
      // A box beside the story that scores no more than the one passed over is no part of it either.
      fragment_score_ = best;
      top = story;
    }
    // A wrapper whose text is almost all the candidate's is the better cut: it keeps the captions and
    // lists that sit beside the paragraphs.
    for (NodeId parent = doc_[top].parent; parent != kNone && parent != body && doc_[parent].kind == NodeKind::Element;
         parent = doc_[parent].parent) {
      if (at(parent).weight > at(top).weight * 1.15 || link_density(parent) > link_density(top) + 0.1) break;
      top = parent;
    }
    return top;
  }

  // Each node's prose weight becomes that of all the paragraphs within it.
  void add_up_prose(NodeId body) {
    std::vector<NodeId> order;
    for (NodeId id = body; id != kNone; id = doc_.following(id, body)) order.push_back(id);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (*it == body) continue;
      NodeId parent = doc_[*it].parent;
      // A paragraph inside a paragraph (a table cell's) is counted once, in the outer one.
      if (!prose_[static_cast<size_t>(parent)]) {
        prose_weight_[static_cast<size_t>(parent)] += prose_weight_[static_cast<size_t>(*it)];
      }
    }
  }

  // A candidate that holds a small share of the prose of a close ancestor is a box beside the story (a
  // note, a headline with its byline, a standfirst) or one part of it: the ancestor is the story, as long as
  // it is no link list.
  NodeId out_of_fragment(NodeId top, NodeId body) const {
    double own = prose_weight_[static_cast<size_t>(top)];
    // A candidate of article length stands: the prose beside it is more likely a discussion than the story.
    if (own <= 0 || own >= kArticleLength) return top;
    NodeId ancestor = top;
    for (int level = 0; level < 5; ++level) {
      ancestor = doc_[ancestor].parent;
      if (ancestor == kNone || ancestor == body || doc_[ancestor].kind != NodeKind::Element) break;
      if (link_density(ancestor) > 0.25) break;
      if (prose_weight_[static_cast<size_t>(ancestor)] >= own * 3) return heaviest_within(ancestor, own);
    }
    return top;
  }

  // The ancestor may hold the story and the box beside it in two branches: go down while one branch holds
  // most of the prose, and far more than the box.
  NodeId heaviest_within(NodeId id, double own) const {
    for (;;) {
      NodeId heavy = kNone;
      for (NodeId child = doc_[id].first_child; child != kNone; child = doc_[child].next) {
        if (heavy == kNone || prose_weight_[static_cast<size_t>(child)] > prose_weight_[static_cast<size_t>(heavy)]) {
          heavy = child;
        }
      }
      if (heavy == kNone || doc_[heavy].kind != NodeKind::Element || prose_[static_cast<size_t>(heavy)]) return id;
      double weight = prose_weight_[static_cast<size_t>(heavy)];
      if (weight < prose_weight_[static_cast<size_t>(id)] * 0.6 || weight < own * 3) return id;
      id = heavy;
    }
  }

  double score_of(NodeId id) const {
    auto it = scores_.find(id);
    return it == scores_.end() ? 0 : it->second;
  }

  // A box made like the story's own (same element, same classes) that holds prose of its own is the next part
  // of a story cut into sections, however short it is.
  bool same_template(NodeId sibling, NodeId top) const {
    const std::string* mine = doc_.attribute(top, "class");
    const std::string* theirs = doc_.attribute(sibling, "class");
    if (mine == nullptr || theirs == nullptr || mine->empty() || *mine != *theirs) return false;
    if (doc_[sibling].name != doc_[top].name || link_density(sibling) > 0.25) return false;
    for (NodeId id = sibling; id != kNone; id = doc_.following(id, sibling)) {
      if (prose_[static_cast<size_t>(id)]) return true;
    }
    return false;
  }

  std::vector<NodeId> with_siblings(NodeId top) {
    NodeId parent = doc_[top].parent;
    if (parent == kNone) return {top};
    std::vector<NodeId> parts;
    double threshold = std::max({10.0, score_of(top) * 0.2, fragment_score_});
    for (NodeId sibling = doc_[parent].first_child; sibling != kNone; sibling = doc_[sibling].next) {
      if (sibling == top) {
        parts.push_back(sibling);
        continue;
      }
      if (doc_[sibling].kind != NodeKind::Element) continue;
      double bonus = class_weight(sibling) > 0 && class_weight(sibling) == class_weight(top) ? score_of(top) * 0.2 : 0;
      if (score_of(sibling) + bonus >= threshold || same_template(sibling, top)) {
        parts.push_back(sibling);
      } else if (doc_.is_element(sibling, "p")) {
        double weight = at(sibling).weight, density = link_density(sibling);
        if ((weight > 80 && density < 0.25) || (weight > 0 && density == 0 && at(sibling).commas > 0)) {
          parts.push_back(sibling);
        }
      }
    }
    return parts;
  }

  // Drops boxes inside the article that look like furniture: mostly links, or pictures without text.
  void clean_inside(NodeId scope) {
    for (NodeId id = doc_.following(scope, scope); id != kNone;) {
      const Node& node = doc_[id];
      bool remove = false;
      if (node.kind == NodeKind::Element) {
        const std::string& name = node.name;
        if (name == "div" || name == "section" || name == "ul" || name == "ol" || name == "table" || name == "form" ||
            name == "header" || name == "aside" || name == "dl") {
          remove = furniture(id);
        } else if ((name == "h1" || name == "h2" || name == "h3") &&
                   (class_weight(id) < 0 || link_density(id) > 0.33)) {
          remove = true;
        }
      }
      if (!remove) {
        id = doc_.following(id, scope);
        continue;
      }
      NodeId next = doc_.following(id, scope, true);
      doc_.detach(id);
      id = next;
    }
  }

  bool furniture(NodeId id) const {
    int weight = class_weight(id);
    if (weight < 0 && weight + score_of(id) < 0) return true;
    const Measure& m = at(id);
    if (m.commas >= 10) return false;
    int paragraphs = 0, images = 0, items = 0, inputs = 0, embeds = 0;
    for (NodeId child = doc_.following(id, id); child != kNone; child = doc_.following(child, id)) {
      const Node& node = doc_[child];
      if (node.kind != NodeKind::Element) continue;
      if (node.name == "p") ++paragraphs;
      if (node.name == "img") ++images;
      if (node.name == "li") ++items;
      if (node.name == "input") ++inputs;
      if (node.name == "video" || node.name == "audio") ++embeds;
    }
    bool is_list = doc_[id].name == "ul" || doc_[id].name == "ol";
    double density = link_density(id);
    // A list inside the story is part of it (steps, notes, references, figures), unless it is a strip of a
    // few links such as a byline or a share bar.
    if (is_list) return m.weight < 25 && density > 0.5;
    if (doc_[id].name == "table" && m.weight > 0 && density < 0.5) return false;
    if (images > 1 && paragraphs * 2 < images && m.weight < 200) return true;
    if (items > paragraphs * 2 + 4 && density > 0.3) return true;
    if (inputs > paragraphs / 3 + 1) return true;
    if (m.weight < 25 && images == 0 && embeds == 0) return m.weight == 0 ? false : density > 0.5;
    if (weight < 25 && density > 0.4) return true;
    if (weight >= 25 && density > 0.6) return true;
    return false;
  }

  Document& doc_;
  std::string url_;
  std::vector<Measure> measures_;
  std::unordered_map<NodeId, double> scores_;
  std::vector<bool> prose_;           // the paragraphs that were scored
  std::vector<double> prose_weight_;  // the text outside links of the scored paragraphs within each node
  double fragment_score_ = 0;
  Flags flags_;
};

}  // namespace

std::optional<Extracted> extract_article(std::string_view page_utf8, std::string_view page_url) {
  // Rules that usually help can swallow a whole article on an odd page; when the result is short, each is
  // dropped in turn and the longest text wins.
  static constexpr Extractor::Flags kAttempts[] = {
      {true, true, true}, {false, true, true}, {false, false, true}, {false, false, false}};
  std::optional<Extracted> best;
  size_t best_length = 0;
  for (const Extractor::Flags& flags : kAttempts) {
    Document doc = Document::parse_page(page_utf8);
    std::optional<Extracted> attempt = Extractor(doc, page_url, flags).run();
    if (!attempt) continue;
    Measure m;
    measure_text(attempt->text, m);
    auto length = static_cast<size_t>(m.weight);
    if (m.weight >= kArticleLength) return attempt;
    if (!best || length > best_length) {
      best = std::move(attempt);
      best_length = length;
    }
  }
  return best;
}

}  // namespace tidewell_core::feed::fulltext
