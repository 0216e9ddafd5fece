/*
 * Turns an OPML text into a flat list of feeds that carry their group's name, and writes such
 * lists back as a two-level outline. read_opml repairs the source if needed, parses it and lets
 * walk descend through the body, collecting into one OpmlReading. A document that breaks off still
 * yields the feeds before the fault, while the outline cut inside its tag is reported apart from
 * them.
 */
#include "core/feed/opml.hpp"

#include "core/feed/parse/repair.hpp"
#include "platform/text/escape.hpp"
#include "platform/xml/document.hpp"

namespace tidewell_core::feed {

namespace {

using platform::xml::Document;
using platform::xml::Node;

// A value of blanks alone comes back empty, so walk treats a blank attribute like a missing one.
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

struct Walk {
  Node cut;  // the element that the fault cut short, if any
  OpmlReading& reading;
};

void walk(const Node& parent, const std::optional<std::string>& group, int depth, Walk& w) {
  // Bounds the recursion; outlines nested deeper are dropped without an error.
  if (depth > platform::xml::kMaxDepth) return;
  for (const Node& o : parent.children()) {
    if (o.local_name() != "outline") continue;
    std::string xml_url = trim(o.attribute_ignore_case("xmlUrl").value_or(""));
    std::string text = trim(o.attribute("text").value_or(""));
    std::string title = trim(o.attribute("title").value_or(""));
    // Must come before the feed test below: the cut outline may already have an xmlUrl, and half
    // an address would otherwise be stored as a feed.
    if (w.cut && o == w.cut) {
      std::string name = xml_url.empty() ? (text.empty() ? title : text) : xml_url;
      w.reading.cut = name.empty() ? std::string("outline") : name;
      continue;
    }
    if (!xml_url.empty()) {
      w.reading.feeds.push_back(
          {xml_url, trim(o.attribute_ignore_case("htmlUrl").value_or("")), title.empty() ? text : title, group});
      // An outline with an address is a leaf, so outlines nested in it are not visited.
      continue;
    }
    std::string name = text.empty() ? title : text;
    // An unnamed outline hands down the group it stands in. With "Tech" around "Linux" around a
    // feed, the feed's group is "Linux", since groups do not nest in the result.
    walk(o, name.empty() ? group : std::optional<std::string>(name), depth + 1, w);
  }
}

// The last element in document order: the one that was being read when parsing stopped.
Node last_element(Node node) {
  // Taking the last child at each level leads to the element that started last; the bound keeps
  // the loop finite.
  for (int depth = 0; depth <= platform::xml::kMaxDepth + 1; ++depth) {
    auto children = node.children();
    if (children.empty()) break;
    node = children.back();
  }
  return node;
}

void attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  platform::text::escape_markup(out, value, {.attribute = true, .xml_controls = true});
  out += '"';
}

void feed_outline(std::string& out, const OpmlFeed& f, std::string_view indent) {
  out += indent;
  out += "<outline";
  attr(out, "type", "rss");
  attr(out, "text", f.title);
  attr(out, "title", f.title);
  attr(out, "xmlUrl", f.xml_url);
  if (!f.html_url.empty()) attr(out, "htmlUrl", f.html_url);
  out += "/>\n";
}

}  // namespace

OpmlReading read_opml(std::string_view text) {
  OpmlReading reading;
  // The text is already Unicode, so an encoding declaration says nothing; bare ampersands are common.
  std::string source = parse::xml_needs_repair(text) ? parse::repair_xml(text) : std::string(text);
  Document doc = Document::parse(source);
  reading.error = doc.error();
  Node root = doc.root();
  if (!root || root.local_name() != "opml") {
    reading.error = kNotOpml;
    return reading;
  }
  reading.opml = true;
  // An empty Node switches the cut test off in walk. It stays empty when the fault lay outside a
  // start tag, because the last element's attributes were then complete.
  Walk w{doc.stopped_in_start_tag() ? last_element(root) : Node(), reading};
  for (const Node& c : root.children())
    if (c.local_name() == "body") walk(c, std::nullopt, 0, w);
  return reading;
}

std::string write_opml(std::string_view title, const std::vector<OpmlFeed>& top, const std::vector<OpmlGroup>& groups) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n    <title>";
  platform::text::escape_markup(out, title, {.xml_controls = true});
  out += "</title>\n  </head>\n  <body>\n";
  for (const OpmlFeed& f : top) feed_outline(out, f, "    ");
  for (const OpmlGroup& g : groups) {
    // A group without feeds is left out, so it does not survive writing and reading back.
    if (g.feeds.empty()) continue;
    out += "    <outline";
    attr(out, "text", g.name);
    attr(out, "title", g.name);
    out += ">\n";
    for (const OpmlFeed& f : g.feeds) feed_outline(out, f, "      ");
    out += "    </outline>\n";
  }
  out += "  </body>\n</opml>\n";
  return out;
}

}  // namespace tidewell_core::feed
