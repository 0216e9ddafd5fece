// RSS 1.0 (and 0.90): an RDF document whose items stand beside the channel.
#include "core/feed/parse/formats.hpp"

namespace tidewell_core::feed::parse {

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Takes elements of RSS 1.0 and 0.90, whose namespaces share the key "rss10", and those with
// neither namespace nor prefix. An undeclared "rss:item" has the key "rss" and is passed over.
bool rss_element(const Node& n, std::string_view local) {
  if (n.local_name() != local) return false;
  std::string key = ns_key(n);
  return key == "rss10" || key.empty();
}

}  // namespace

ParsedFeed read_rdf(const Node& root, std::string_view feed_url) {
  ParsedFeed feed;
  std::string author;
  std::vector<Node> items;
  for (const Node& c : root.children()) {
    if (rss_element(c, "channel")) {
      read_rss_channel(c, feed_url, feed, author);
      // RSS 1.0 puts the image beside the channel, so the root is searched once the channel itself
      // has given no icon.
      if (feed.icon_url.empty())
        if (Node image = child(root, ns_key(c), "image"))
          feed.icon_url = absolute_http(base_of(image, feed_url), child_text(image, ns_key(image), "url"));
      // RSS 0.90 and some producers nest the items in the channel.
      for (const Node& i : c.children())
        if (rss_element(i, "item")) items.push_back(i);
    } else if (rss_element(c, "item")) {
      items.push_back(c);
    }
  }
  // Items are finished only after the walk, since the channel that supplies the author may follow
  // them in the document.
  for (const Node& item : items) {
    ItemDraft d = read_rss_item(item, feed_url);
    if (d.id.empty()) {
      auto about = item.attribute_ns(kRdf, "about");
      if (!about) about = item.attribute("about");
      if (about) d.id = trim(*about);
    }
    feed.items.push_back(finish_item(std::move(d), author));
  }
  return feed;
}

}  // namespace tidewell_core::feed::parse
