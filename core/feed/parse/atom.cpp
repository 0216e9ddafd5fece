// Atom 1.0, and the 0.3 drafts that older feeds still serve.
#include "core/feed/parse/formats.hpp"
#include "platform/text/ascii.hpp"

namespace tidewell_core::feed::parse {

namespace {

// Atom elements, with or without the namespace: feeds that leave it out are common enough.
bool atom(const Node& n, std::string_view local) {
  // The local name alone is not enough: an element of some other namespace may share it, and its
  // key tells it apart.
  if (n.local_name() != local) return false;
  std::string key = ns_key(n);
  return key == "atom" || key.empty();
}

// Looks at direct children alone, so an entry's title is not taken for the feed's. The empty Node
// tests false, which the callers rely on.
Node first(const Node& parent, std::string_view local) {
  for (const Node& c : parent.children())
    if (atom(c, local)) return c;
  return Node();
}

std::string first_text(const Node& parent, std::string_view local) {
  Node n = first(parent, local);
  return n ? trim(n.text()) : std::string();
}

// A text construct: type "text" (the default), "html" or "xhtml", or a MIME type in Atom 0.3.
Text text_construct(const Node& n) {
  std::string type = platform::text::ascii_lower(trim(n.attribute("type").value_or("text")));
  if (type == "xhtml" || type == "application/xhtml+xml") {
    std::vector<Node> kids = n.children();
    // The content sits in one XHTML div, which is not part of it.
    if (kids.size() == 1 && kids[0].local_name() == "div") return {kids[0].inner_xml(), true};
    return {n.inner_xml(), true};
  }
  if (type == "html" || type == "text/html") return content_of(n, true);
  // Child elements under a type that is not HTML mean inline markup. This stands before the
  // plain-text case so that the tags are kept and the result counts as HTML.
  if (n.has_element_children()) return {n.inner_xml(), true};
  if (type == "text" || type == "text/plain") {
    // Atom 0.3 escaped mode carries HTML under a plain type.
    bool escaped = platform::text::ascii_lower(trim(n.attribute("mode").value_or(""))) == "escaped";
    // The second field says whether the value is HTML. With mode "escaped" the text "<b>x</b>" is
    // markup; without it, the same characters are literal text.
    return {n.text(), escaped};
  }
  if (type.rfind("text/", 0) == 0) return {n.text(), false};
  return {};  // base64 or other media: nothing a reader can show
}

std::string person_name(const Node& person) {
  std::string name = first_text(person, "name");
  if (name.empty()) name = first_text(person, "email");
  // Bare text counts as the name just for a person without child elements, so one that holds
  // nothing but a uri element, say, has no name.
  if (name.empty() && !person.has_element_children()) name = trim(person.text());
  return name;
}

std::string author_of(const Node& n) {
  for (const Node& c : n.children())
    if (atom(c, "author")) {
      // An author without a usable name does not end the search; a later author, then dc:creator,
      // may still give one.
      if (std::string name = person_name(c); !name.empty()) return name;
    }
  if (std::string dc = child_text(n, "dc", "creator"); !dc.empty()) return dc;
  return {};
}

// The alternate link: rel "alternate" or none, preferring an HTML one.
std::string alternate(const Node& n, std::string_view feed_url) {
  // Holds the first alternate link of another type while the loop looks for an HTML or untyped
  // one. Given a JSON link and then a text/html link, the second is returned; given the JSON link
  // alone, that one is.
  std::string found;
  for (const Node& l : n.children()) {
    if (!atom(l, "link")) continue;
    std::string rel = platform::text::ascii_lower(trim(l.attribute("rel").value_or("alternate")));
    if (rel != "alternate" && rel != "http://www.iana.org/assignments/relation/alternate") continue;
    // The address is resolved against the link's own base, and the element's text stands in for a
    // missing href. An empty result passes the turn to the next link.
    std::string href = absolute_http(base_of(l, feed_url), l.attribute("href").value_or(trim(l.text())));
    if (href.empty()) continue;
    std::string type = platform::text::ascii_lower(trim(l.attribute("type").value_or("")));
    if (type.empty() || type == "text/html" || type == "application/xhtml+xml") return href;
    if (found.empty()) found = href;
  }
  return found;
}

ItemDraft read_entry(const Node& entry, std::string_view feed_url) {
  ItemDraft d;
  std::string base = base_of(entry, feed_url);
  d.base = base;
  d.id = first_text(entry, "id");
  d.link = alternate(entry, feed_url);
  if (Node t = first(entry, "title")) d.title = text_construct(t);
  d.author = author_of(entry);
  // In order of preference, the date of publication before that of a change. The first element
  // with text wins, whether or not that text reads as a date.
  for (std::string_view local : {"published", "issued", "created", "updated", "modified"}) {
    d.date_text = first_text(entry, local);
    if (!d.date_text.empty()) break;
  }
  if (d.date_text.empty()) d.date_text = child_text(entry, "dc", "date");
  if (Node c = first(entry, "content")) d.content = text_construct(c);
  if (Node s = first(entry, "summary")) d.description = text_construct(s);
  // Feeds that mix formats may carry a description without a namespace; it is consulted when the
  // summary is missing or blank.
  if (trim(d.description.value).empty())
    if (Node s = child(entry, "", "description")) d.description = text_construct(s);
  for (const Node& l : entry.children()) {
    // The default for a missing rel is empty here, whereas alternate() takes it as "alternate": a
    // link without rel is the article's address and not an enclosure.
    if (!atom(l, "link") || platform::text::ascii_lower(trim(l.attribute("rel").value_or(""))) != "enclosure") continue;
    std::string url = absolute_http(base_of(l, feed_url), l.attribute("href").value_or(""));
    if (!url.empty())
      d.enclosures.push_back({url, platform::text::ascii_lower(trim(l.attribute("type").value_or(""))), {}});
  }
  read_media(entry, base, d);
  return d;
}

}  // namespace

ParsedFeed read_atom(const Node& root, std::string_view feed_url) {
  ParsedFeed feed;
  if (Node t = first(root, "title")) {
    Text title = text_construct(t);
    feed.title = feed_title(title.value, title.html);
  }
  feed.site_url = alternate(root, feed_url);
  std::string base = base_of(root, feed_url);
  feed.icon_url = absolute_http(base, first_text(root, "icon"));
  // The logo steps in when the icon is missing and also when its address could not be made
  // absolute.
  if (feed.icon_url.empty()) feed.icon_url = absolute_http(base, first_text(root, "logo"));
  // Read once from the feed's own children and passed along with each entry.
  std::string author = author_of(root);
  for (const Node& entry : root.children())
    if (atom(entry, "entry")) feed.items.push_back(finish_item(read_entry(entry, feed_url), author));
  return feed;
}

}  // namespace tidewell_core::feed::parse
