/*
 * Finds elements by a short namespace key and local name, and reads from them what the feed
 * formats share. ns_key turns a namespace address into its key, is compares it, and child,
 * children and child_text build on that, looking at direct children only. base_of works out the
 * address for relative links, content_of picks markup or text, and read_media adds attachments and
 * pictures to an item draft. Nothing is cached: keys and bases are worked out anew on each call.
 */
#include "core/feed/parse/xml_walk.hpp"

#include "platform/text/ascii.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed::parse {

namespace {

struct KnownNamespace {
  std::string_view uri;
  std::string_view key;
};

// Addresses are compared exactly, so each spelling needs a row of its own, as the two for "media"
// show. Rows that share a key make older and newer versions of a format read alike.
constexpr KnownNamespace kNamespaces[] = {
    {"http://www.w3.org/2005/Atom", "atom"},
    {"http://purl.org/atom/ns#", "atom"},
    {"http://purl.org/rss/1.0/", "rss10"},
    {"http://my.netscape.com/rdf/simple/0.9/", "rss10"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"http://purl.org/rss/1.0/modules/content/", "content"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://purl.org/dc/terms/", "dc"},
    {"http://search.yahoo.com/mrss/", "media"},
    {"http://search.yahoo.com/mrss", "media"},
    {"http://www.itunes.com/dtds/podcast-1.0.dtd", "itunes"},
    {"http://www.w3.org/1999/xhtml", "xhtml"},
    {"http://www.w3.org/XML/1998/namespace", "xml"},
};

}  // namespace

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string ns_key(const Node& node) {
  std::string uri = node.namespace_uri();
  if (uri.empty()) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
  }
  for (const auto& known : kNamespaces)
    if (uri == known.uri) return std::string(known.key);
  std::string_view name = node.name();
  size_t colon = name.find(':');
  // An unknown namespace without a prefix yields its whole address, not "", so its elements are
  // not mistaken for plain RSS ones.
  return colon == std::string_view::npos ? uri : std::string(name.substr(0, colon));
}

// The local name is compared first, which spares building a key for most mismatches.
bool is(const Node& node, std::string_view key, std::string_view local) {
  return node.local_name() == local && ns_key(node) == key;
}

Node child(const Node& node, std::string_view key, std::string_view local) {
  for (const Node& c : node.children())
    if (is(c, key, local)) return c;
  // An empty Node tests false, which is how callers tell that nothing matched.
  return Node();
}

std::vector<Node> children(const Node& node, std::string_view key, std::string_view local) {
  std::vector<Node> out;
  for (const Node& c : node.children())
    if (is(c, key, local)) out.push_back(c);
  return out;
}

std::string child_text(const Node& node, std::string_view key, std::string_view local) {
  // Only the first match is read: if it is blank, a later one with text is not considered.
  Node c = child(node, key, local);
  return c ? trim(c.text()) : std::string();
}

std::string base_of(const Node& node, std::string_view feed_url) {
  std::string base(feed_url);
  // Each base resolves against the result so far: "/blog/" and then "posts/" end at the path
  // "/blog/posts/". One that cannot be joined is skipped and the address so far stays.
  for (std::string_view b : node.bases()) {
    if (auto joined = platform::url::join(base, trim(b))) base = *joined;
  }
  return base;
}

Text content_of(const Node& node, bool html) {
  if (node.has_element_children()) return {node.inner_xml(), true};
  return {node.text(), html};
}

void read_media(const Node& item, std::string_view base, ItemDraft& draft) {
  std::vector<std::string> thumbnails, podcast;
  // The lambda receives itself as an argument because it cannot name itself. The depth limit of 2
  // still reaches a thumbnail in a content element in a group, while bounding recursion on deeply
  // nested input.
  auto visit = [&](const Node& parent, auto& self, int depth) -> void {
    for (const Node& c : parent.children()) {
      std::string key = ns_key(c);
      std::string_view local = c.local_name();
      if (key == "media") {
        if (local == "content") {
          Enclosure e{absolute_http(base, c.attribute("url").value_or("")),
                      platform::text::ascii_lower(c.attribute("type").value_or("")),
                      platform::text::ascii_lower(c.attribute("medium").value_or(""))};
          if (!e.url.empty()) draft.enclosures.push_back(e);
          if (depth < 2) self(c, self, depth + 1);
        } else if (local == "group" && depth < 2) {
          self(c, self, depth + 1);
        } else if (local == "thumbnail") {
          thumbnails.push_back(absolute_http(base, c.attribute("url").value_or("")));
        } else if (local == "description" && draft.media_description.empty()) {
          draft.media_description = trim(c.text());
        }
      } else if (key == "itunes" && local == "image" && depth == 0) {
        // Depth 0 means a direct child of the item. The address comes from href, or from the
        // element's text when that attribute is absent.
        podcast.push_back(absolute_http(base, c.attribute("href").value_or(trim(c.text()))));
      }
    }
  };
  visit(item, visit, 0);
  // Media thumbnails go ahead of the podcast picture, whatever their order in the document.
  for (auto& t : thumbnails) draft.images.push_back(std::move(t));
  for (auto& t : podcast) draft.images.push_back(std::move(t));
}

}  // namespace tidewell_core::feed::parse
