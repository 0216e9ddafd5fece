/*
 * Parses an HTML fragment into a tree, walks it and writes a new string from what it accepts, so
 * markup and attributes that no branch names are not carried over. An element is kept with chosen
 * attributes, unwrapped so that its children remain, dropped with its content, or replaced by a
 * link or by text. Addresses in href, src, poster and srcset pass through the address rules with
 * one shared base. The enter and leave steps share the output string and a stack of kept flags.
 * The outer function repeats the pass on its own output until it settles or a bound is reached.
 */
#include "core/feed/sanitize.hpp"

#include <algorithm>
#include <array>

#include "core/feed/address.hpp"
#include "platform/html/document.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {
namespace {

using platform::html::Document;
using platform::html::kNone;
using platform::html::Node;
using platform::html::NodeId;
using platform::html::NodeKind;
namespace addr = address;

template <size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Names missing here and from the special cases are unwrapped, not dropped: their tags go and
// their children are still visited. Adding a name lets its tag through with title, lang, dir and
// an anchor; other attributes need a branch in enter().
constexpr auto kKept = std::to_array<std::string_view>(
    {"a",          "abbr",     "audio",  "b",    "blockquote", "br",   "caption", "cite",    "code",
     "col",        "colgroup", "dd",     "del",  "details",    "div",  "dl",      "dt",      "em",
     "figcaption", "figure",   "h1",     "h2",   "h3",         "h4",   "h5",      "h6",      "hr",
     "i",          "img",      "ins",    "kbd",  "li",         "mark", "ol",      "p",       "picture",
     "pre",        "q",        "rp",     "rt",   "ruby",       "s",    "samp",    "section", "small",
     "source",     "span",     "strong", "sub",  "summary",    "sup",  "table",   "tbody",   "td",
     "tfoot",      "th",       "thead",  "time", "tr",         "u",    "ul",      "var",     "video"});

bool is_kept(std::string_view name) { return among(name, kKept); }

// Dropped with everything inside them. Frames and plug-ins are looked at for a link first.
constexpr auto kDropped = std::to_array<std::string_view>(
    {"script",  "style",  "template", "noscript",  "head",     "title",         "iframe",   "frame",
     "object",  "embed",  "svg",      "textarea",  "select",   "button",        "frameset", "noframes",
     "noembed", "applet", "xmp",      "plaintext", "datalist", "annotation-xml"});

// Empty text passes too, since all_of holds on an empty range. A no-break space does not pass, so
// a paragraph with one beside a link counts as having other content.
bool is_space_text(const Node& node) {
  return node.kind == NodeKind::Text && std::all_of(node.text.begin(), node.text.end(), [](char c) {
           return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
         });
}

std::string trimmed(std::string_view text) {
  // Bytes up to 0x20 are cut, control characters included. The cast matters where char is signed:
  // without it UTF-8 bytes from 0x80 up would be negative and be cut as well.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(begin, end - begin));
}

bool starts_with_data(std::string_view value) {
  // Setting bit 0x20 folds ASCII capitals, so 'D' (0x44) compares as 'd' (0x64). The size test
  // comes first to keep the five reads in range.
  return value.size() >= 5 && (value[0] | 0x20) == 'd' && (value[1] | 0x20) == 'a' && (value[2] | 0x20) == 't' &&
         (value[3] | 0x20) == 'a' && value[4] == ':';
}

// One object does one run over one document: run() moves the result out, and the object holds just
// a reference to the document, which has to outlive it.
class Cleaner {
 public:
  Cleaner(const Document& doc, std::optional<std::string> base) : doc_(doc), base_(std::move(base)) {}

  std::string run() {
    platform::html::walk(
        doc_, Document::root(), [this](NodeId id) { return enter(id); }, [this](NodeId id) { leave(id); });
    return std::move(out_);
  }

 private:
  // Writes what stands for the node; true when its children are to be visited and leave() called after.
  bool enter(NodeId id) {
    const Node& node = doc_[id];
    if (node.kind == NodeKind::Text) {
      platform::html::append_escaped_text(out_, node.text);
      return false;
    }
    if (node.kind != NodeKind::Element) return false;
    const std::string& name = node.name;
    // These are tested before the dropped list, which names them too; after it, the chance to turn
    // a frame into a link would be lost.
    if (name == "iframe" || name == "frame" || name == "embed" || name == "object") {
      frame(id);
      return false;
    }
    if (among(name, kDropped)) return false;
    if (name == "math") {
      math(id);
      return false;
    }
    if (!is_kept(name)) {
      // The false entry tells leave() to write no end tag for the unwrapped element. Each path
      // that returns true pushes exactly one entry, and leave() pops one.
      kept_.push_back(false);
      return true;
    }
    Attrs attrs;
    if (name == "img") {
      // An image without a usable address vanishes whole; nothing of its tag has been written at
      // this point.
      if (!image(id, attrs)) return false;
    } else if (name == "a") {
      link(id, attrs);
    } else if (name == "audio" || name == "video") {
      player(id, attrs);
    } else if (name == "source") {
      source(id, attrs);
    } else if (name == "td" || name == "th") {
      copy(id, attrs, "colspan");
      copy(id, attrs, "rowspan");
    } else if (name == "ol") {
      copy(id, attrs, "start");
    } else if (name == "details") {
      copy(id, attrs, "open");
    } else if (name == "pre" || name == "code") {
      language_class(id, attrs);
    }
    for (std::string_view global : {"title", "lang", "dir"}) copy(id, attrs, global);
    anchor(id, name, attrs);
    out_ += '<';
    out_ += name;
    for (const auto& [key, value] : attrs) {
      out_ += ' ';
      out_ += key;
      out_ += "=\"";
      platform::html::append_escaped_attribute(out_, value);
      out_ += '"';
    }
    out_ += '>';
    // A void element has no children and no end tag, so nothing is pushed and leave() is not
    // called for it.
    if (platform::html::is_void_element(name)) return false;
    kept_.push_back(true);
    return true;
  }

  void leave(NodeId id) {
    bool kept = kept_.back();
    kept_.pop_back();
    if (!kept) return;
    out_ += "</";
    out_ += doc_[id].name;
    out_ += '>';
  }

  using Attrs = std::vector<std::pair<std::string, std::string>>;

  // The target of an in-page link ("#fn1") keeps its name under an attribute of its own: as an id it could take
  // the place of one of the interface's elements in the page.
  void anchor(NodeId id, const std::string& name, Attrs& attrs) {
    const std::string* value = doc_.attribute(id, "id");
    if (value == nullptr && name == "a") value = doc_.attribute(id, "name");
    // The output of an earlier pass carries the name here already; reading it back keeps a further
    // pass from losing the anchor. An id, or a name on a link, goes before it.
    if (value == nullptr) value = doc_.attribute(id, "data-qm-anchor");
    if (value != nullptr && !value->empty() && value->size() <= 200) attrs.emplace_back("data-qm-anchor", *value);
  }

  void copy(NodeId id, Attrs& attrs, std::string_view name) {
    if (const std::string* value = doc_.attribute(id, name)) attrs.emplace_back(std::string(name), *value);
  }

  std::optional<std::string> clean(const std::string* value, addr::Use use) const {
    if (value == nullptr) return std::nullopt;
    return addr::clean(*value, use, base_);
  }

  // Returns an empty string when no candidate survives, and the callers then write no srcset. Just
  // the address of a candidate is replaced; the rest of it goes to the join as parsed.
  std::string clean_srcset(std::string_view value, addr::Use use) const {
    std::vector<addr::Candidate> kept;
    for (addr::Candidate& candidate : addr::parse_srcset(value)) {
      if (auto url = addr::clean(candidate.url, use, base_)) {
        // A comma at the end of an address would end the candidate when read again.
        if (url->empty() || url->back() == ',') continue;
        candidate.url = std::move(*url);
        kept.push_back(std::move(candidate));
      }
    }
    return addr::join_srcset(kept);
  }

  const std::string* first_present(NodeId id, std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names) {
      const std::string* value = doc_.attribute(id, name);
      if (value != nullptr && !trimmed(*value).empty()) return value;
    }
    return nullptr;
  }

  bool image(NodeId id, Attrs& attrs) {
    const std::string* src = doc_.attribute(id, "src");
    // Pages that load images lazily put a placeholder in src and the real address in a data-
    // attribute. So a missing, blank or data: src gives way to the first nonblank substitute;
    // without one, src stays and the address rules decide on it.
    if (src == nullptr || trimmed(*src).empty() || starts_with_data(trimmed(*src))) {
      if (const std::string* lazy = first_present(id, {"data-src", "data-original", "data-lazy-src"})) src = lazy;
    }
    const std::string* srcset = doc_.attribute(id, "srcset");
    if (srcset == nullptr || trimmed(*srcset).empty()) {
      if (const std::string* lazy = first_present(id, {"data-srcset"})) srcset = lazy;
    }
    std::optional<std::string> clean_src = clean(src, addr::Use::Image);
    std::string clean_set = srcset != nullptr ? clean_srcset(*srcset, addr::Use::Image) : std::string();
    // When src is refused but a srcset is left, the first cleaned candidate becomes src: for a set
    // of a.png at 1x and b.png at 2x that is a.png.
    if (!clean_src && !clean_set.empty()) clean_src = addr::parse_srcset(clean_set).front().url;
    if (!clean_src) return false;
    attrs.emplace_back("src", std::move(*clean_src));
    if (!clean_set.empty()) attrs.emplace_back("srcset", std::move(clean_set));
    for (std::string_view name : {"sizes", "alt", "width", "height"}) copy(id, attrs, name);
    return true;
  }

  void link(NodeId id, Attrs& attrs) {
    std::optional<std::string> href = clean(doc_.attribute(id, "href"), addr::Use::Link);
    // The element itself stays, without an href, so the words of the link are not lost.
    if (!href) return;
    std::optional<std::string> video = addr::youtube_id(*href);
    std::string marker;
    if (video) {
      const std::string* incoming = doc_.attribute(id, "data-qm-youtube");
      // A video link is marked when it stands alone in its paragraph or already carries a marker
      // with the same id. The second case keeps links that frame() made in running text marked on
      // later passes. Other video links keep their cleaned address and get no marker.
      if (alone_in_paragraph(id) || (incoming != nullptr && *incoming == *video)) {
        href = addr::youtube_watch_url(*video);
        marker = *video;
      }
    }
    attrs.emplace_back("href", std::move(*href));
    if (!marker.empty()) attrs.emplace_back("data-qm-youtube", std::move(marker));
  }

  bool alone_in_paragraph(NodeId id) const {
    NodeId parent = doc_[id].parent;
    if (parent == kNone || !doc_.is_element(parent, "p")) return false;
    // White space and comments around the link are ignored. The link has to be a direct child of
    // the paragraph: inside an em there, the parent test above has already failed.
    for (NodeId child = doc_[parent].first_child; child != kNone; child = doc_[child].next) {
      if (child != id && !is_space_text(doc_[child]) && doc_[child].kind != NodeKind::Comment) return false;
    }
    return true;
  }

  void player(NodeId id, Attrs& attrs) {
    if (auto src = clean(doc_.attribute(id, "src"), addr::Use::Media)) attrs.emplace_back("src", std::move(*src));
    if (auto poster = clean(doc_.attribute(id, "poster"), addr::Use::Image)) {
      attrs.emplace_back("poster", std::move(*poster));
    }
    // Added even when the input lacks it, so that the player can be operated. The flags below
    // count by presence alone, whatever their value.
    attrs.emplace_back("controls", "");
    bool muted = doc_.attribute(id, "muted") != nullptr, loop = doc_.attribute(id, "loop") != nullptr;
    // A muted, looping, autoplaying video is an animation shown as a picture; it keeps playing by itself.
    if (doc_[id].name == "video" && muted && loop && doc_.attribute(id, "autoplay") != nullptr) {
      attrs.emplace_back("autoplay", "");
    }
    if (muted) attrs.emplace_back("muted", "");
    if (loop) attrs.emplace_back("loop", "");
    if (doc_.attribute(id, "playsinline") != nullptr) attrs.emplace_back("playsinline", "");
  }

  void source(NodeId id, Attrs& attrs) {
    if (auto src = clean(doc_.attribute(id, "src"), addr::Use::Media)) attrs.emplace_back("src", std::move(*src));
    // A source in a picture has srcset and one in a player has src, so either may be missing and
    // the remaining attributes are still copied.
    if (const std::string* srcset = doc_.attribute(id, "srcset")) {
      std::string set = clean_srcset(*srcset, addr::Use::Image);
      if (!set.empty()) attrs.emplace_back("srcset", std::move(set));
    }
    for (std::string_view name : {"sizes", "type", "media"}) copy(id, attrs, name);
  }

  void language_class(NodeId id, Attrs& attrs) {
    const std::string* value = doc_.attribute(id, "class");
    if (value == nullptr) return;
    std::string_view rest = *value;
    // Takes the first token that names a language and drops the other classes: "hljs lang-cpp
    // wide" leaves lang-cpp. The length tests pass over a bare prefix with no language after it.
    while (!rest.empty()) {
      size_t start = rest.find_first_not_of(" \t\n\r\f");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      std::string_view token = rest.substr(0, rest.find_first_of(" \t\n\r\f"));
      rest.remove_prefix(token.size());
      if ((token.substr(0, 9) == "language-" && token.size() > 9) ||
          (token.substr(0, 5) == "lang-" && token.size() > 5)) {
        attrs.emplace_back("class", std::string(token));
        return;
      }
    }
  }

  void frame(NodeId id) {
    const std::string& name = doc_[id].name;
    const std::string* src = doc_.attribute(id, name == "object" ? "data" : "src");
    if (src == nullptr) return;
    // A recognised video in any of the four elements becomes a marked link to its watch page.
    // Otherwise embed and object vanish, while iframe and frame become a plain link with the
    // cleaned address as its text, unless that is a mailto address.
    if (auto video = addr::youtube_id(*src)) {
      std::string url = addr::youtube_watch_url(*video);
      out_ += "<a href=\"" + url + "\" data-qm-youtube=\"" + *video + "\">" + url + "</a>";
      return;
    }
    if (name != "iframe" && name != "frame") return;
    auto url = addr::clean(*src, addr::Use::Link, base_);
    if (!url || url->rfind("mailto", 0) == 0) return;
    out_ += "<a href=\"";
    platform::html::append_escaped_attribute(out_, *url);
    out_ += "\">";
    platform::html::append_escaped_text(out_, *url);
    out_ += "</a>";
  }

  void math(NodeId id) {
    std::string tex, text;
    // Text outside annotations is collected as the fallback, while the first nonempty TeX
    // annotation is preferred. With the encoding application/x-tex and the content x^2 the output
    // is \(x^2\); without such an annotation the symbols of the formula are joined in document
    // order.
    for (NodeId node = doc_.following(id, id); node != kNone;) {
      const Node& n = doc_[node];
      if (n.kind == NodeKind::Element && (n.name == "annotation" || n.name == "annotation-xml")) {
        const std::string* encoding = doc_.attribute(node, "encoding");
        if (tex.empty() && n.name == "annotation" && encoding != nullptr) {
          std::string lowered = *encoding;
          // Folds capitals so that TeX and tex both match. No other character turns into t, e or x
          // through this bit.
          for (char& c : lowered) c = static_cast<char>(c | 0x20);
          if (lowered.find("tex") != std::string::npos) tex = trimmed(doc_.text_content(node));
        }
        node = doc_.following(node, id, true);
        continue;
      }
      if (n.kind == NodeKind::Text) text += n.text;
      node = doc_.following(node, id);
    }
    if (!tex.empty()) {
      platform::html::append_escaped_text(out_, "\\(" + tex + "\\)");
    } else {
      platform::html::append_escaped_text(out_, text);
    }
  }

  const Document& doc_;
  std::optional<std::string> base_;
  std::string out_;
  // One flag for each entered element that is still open: true when its start tag was written.
  std::vector<bool> kept_;
};

std::string clean_once(std::string_view html, const std::optional<std::string>& base) {
  Document doc = Document::parse_fragment(html);
  return Cleaner(doc, base).run();
}

}  // namespace

std::string sanitize_html(std::string_view html, std::optional<std::string_view> base) {
  std::optional<std::string> absolute;
  if (base) {
    if (auto parsed = platform::url::Url::parse(*base)) absolute = parsed->href();
  }
  std::string cleaned = clean_once(html, absolute);
  // Unwrapping can leave markup that the parser nests differently when it reads it again (a paragraph that
  // held a paragraph through an unknown element); cleaning until nothing changes keeps a second pass a no-op.
  for (int pass = 0; pass < 3; ++pass) {
    // Settled markup costs two passes in all, and the loop bound holds the total at four.
    std::string again = clean_once(cleaned, absolute);
    if (again == cleaned) break;
    cleaned = std::move(again);
  }
  return cleaned;
}

}  // namespace tidewell_core::feed
