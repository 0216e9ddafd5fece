// RSS 0.91 to 2.0.
#include "core/feed/parse/formats.hpp"
#include "platform/text/ascii.hpp"

namespace tidewell_core::feed::parse {

namespace {

// An atom:link with rel alternate (or none) inside an RSS element.
std::string atom_alternate(const Node& node, std::string_view base) {
  // A link with another rel, such as "self", is skipped, since it does not name the page. The
  // first alternate one decides, even when its address resolves to nothing.
  for (const Node& l : children(node, "atom", "link")) {
    std::string rel = platform::text::ascii_lower(trim(l.attribute("rel").value_or("alternate")));
    if (rel == "alternate") return absolute_http(base, l.attribute("href").value_or(""));
  }
  return {};
}

}  // namespace

// Serves RSS and RDF items alike, which is why plain names are tried first and "rss10" ones next.
// Fields are filled from the most specific source down, and the result is a draft that the callers
// pass to finish_item.
ItemDraft read_rss_item(const Node& item, std::string_view feed_url) {
  ItemDraft d;
  std::string base = base_of(item, feed_url);
  d.base = base;
  Node title = child(item, "", "title");
  // The next name is tried only when the element is absent: a blank title still counts as found.
  // The link below goes by its text instead, so a blank one does fall through.
  if (!title) title = child(item, "rss10", "title");
  if (!title) title = child(item, "dc", "title");
  if (title) d.title = {title.text(), false};
  // A title whose markup arrives escaped is HTML; one without is plain text.
  if (looks_like_html(d.title.value)) d.title.html = true;

  std::string link = child_text(item, "", "link");
  if (link.empty()) link = child_text(item, "rss10", "link");
  d.link = absolute_http(base, link);
  if (d.link.empty()) d.link = atom_alternate(item, base);

  if (Node guid = child(item, "", "guid")) {
    d.id = trim(guid.text());
    // A guid without the attribute is a permalink, as RSS defines it; only "false", in any letter
    // case, turns that off.
    d.id_is_permalink = platform::text::ascii_lower(trim(guid.attribute("isPermaLink").value_or("true"))) != "false";
  }
  if (d.id.empty()) d.id = child_text(item, "atom", "id");

  for (std::string_view local : {"creator", "author"}) {
    if (!d.author.empty()) break;
    // The pairing makes dc:creator come before the plain author element.
    d.author = child_text(item, local == "creator" ? "dc" : "", local);
  }
  if (d.author.empty()) d.author = child_text(item, "itunes", "author");
  if (d.author.empty())
    if (Node a = child(item, "atom", "author")) d.author = child_text(a, "atom", "name");

  // The order is the preference, and the first date with text wins: a blank pubDate beside a
  // filled dc:date yields the latter. The text is kept as written, not parsed here.
  for (auto [key, local] : {std::pair{"", "pubDate"},
                            {"dc", "date"},
                            {"atom", "published"},
                            {"atom", "updated"},
                            {"dc", "created"},
                            {"dc", "issued"},
                            {"dc", "modified"}}) {
    d.date_text = child_text(item, key, local);
    if (!d.date_text.empty()) break;
  }

  if (Node encoded = child(item, "content", "encoded")) d.content = content_of(encoded, true);
  // Blankness is judged on the trimmed value, so a content:encoded that holds only white space
  // still lets the next source in.
  if (trim(d.content.value).empty())
    if (Node body = child(item, "xhtml", "body")) d.content = {body.inner_xml(), true};
  if (trim(d.content.value).empty())
    if (Node atom = child(item, "atom", "content")) d.content = content_of(atom, true);

  Node description = child(item, "", "description");
  if (!description) description = child(item, "rss10", "description");
  if (!description) description = child(item, "dc", "description");
  if (description) {
    d.description = content_of(description, true);
    // content_of was called with true and so reports HTML in either case; the look of the text is
    // what settles the flag here.
    if (!d.description.html || !looks_like_html(d.description.value)) d.description.html = false;
  }
  // The iTunes summary replaces a description that is missing or blank, and is taken as plain
  // text.
  if (trim(d.description.value).empty()) d.description = {child_text(item, "itunes", "summary"), false};
  // Feeds put HTML in content:encoded; plain text there is rare but real.
  if (d.content.html && !looks_like_html(d.content.value)) d.content.html = false;

  for (const Node& e : children(item, "", "enclosure")) {
    std::string url = absolute_http(base, e.attribute("url").value_or(""));
    if (!url.empty())
      d.enclosures.push_back({url, platform::text::ascii_lower(trim(e.attribute("type").value_or(""))), {}});
  }
  // Runs after the enclosure loop, so the item's own enclosures stand ahead of those from Media
  // RSS in the list.
  read_media(item, base, d);
  return d;
}

// Fills the feed's title, site and icon and hands the author back separately, because the callers
// need it for each item rather than for the feed. It also serves RDF channels.
void read_rss_channel(const Node& channel, std::string_view feed_url, ParsedFeed& feed, std::string& author) {
  std::string base = base_of(channel, feed_url);
  Node title = child(channel, "", "title");
  if (!title) title = child(channel, "rss10", "title");
  if (!title) title = child(channel, "dc", "title");
  if (title) feed.title = feed_title(title.text(), looks_like_html(title.text()));
  std::string link = child_text(channel, "", "link");
  if (link.empty()) link = child_text(channel, "rss10", "link");
  feed.site_url = absolute_http(base, link);
  if (feed.site_url.empty()) feed.site_url = atom_alternate(channel, base);

  Node image = child(channel, "", "image");
  if (!image) image = child(channel, "rss10", "image");
  // The url element is looked up under the image's own key, so an "rss10" image is searched for an
  // "rss10" url.
  if (image) feed.icon_url = absolute_http(base, child_text(image, ns_key(image), "url"));
  if (feed.icon_url.empty())
    if (Node it = child(channel, "itunes", "image"))
      feed.icon_url = absolute_http(base, it.attribute("href").value_or(""));
  if (feed.icon_url.empty()) feed.icon_url = absolute_http(base, child_text(channel, "atom", "icon"));

  // The author is overwritten on each turn and ends empty when none of the three has text.
  for (auto [key, local] : {std::pair{"", "managingEditor"}, {"dc", "creator"}, {"itunes", "author"}}) {
    author = child_text(channel, key, local);
    if (!author.empty()) break;
  }
}

ParsedFeed read_rss(const Node& root, std::string_view feed_url) {
  ParsedFeed feed;
  // The document element may itself be the channel. With no channel at all, no items are read and
  // the feed comes back empty.
  Node channel = root.local_name() == "channel" ? root : child(root, "", "channel");
  std::string author;
  if (channel) read_rss_channel(channel, feed_url, feed, author);
  std::vector<Node> items;
  if (channel) items = children(channel, "", "item");
  // Some RSS 0.9x feeds put their items beside the channel rather than inside it.
  if (channel && !(root.local_name() == "channel"))
    for (const Node& item : children(root, "", "item")) items.push_back(item);
  for (const Node& item : items) feed.items.push_back(finish_item(read_rss_item(item, feed_url), author));
  return feed;
}

}  // namespace tidewell_core::feed::parse
