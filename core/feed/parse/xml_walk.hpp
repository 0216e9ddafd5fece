#pragma once
// Element lookup for the XML formats, by namespace and local name.
#include <string>
#include <string_view>
#include <vector>

#include "core/feed/parse/item.hpp"
#include "platform/xml/document.hpp"

namespace tidewell_core::feed::parse {

using platform::xml::Node;

// A short key for the element's namespace: "" for none, "atom", "rss10", "rdf", "content", "dc", "media",
// "itunes", "xhtml" for the known ones, else the prefix as written, so that a feed which forgets to declare
// "dc:" still reads.
std::string ns_key(const Node& node);
bool is(const Node& node, std::string_view key, std::string_view local);
// The first child element in namespace `key` named `local`.
Node child(const Node& node, std::string_view key, std::string_view local);
std::vector<Node> children(const Node& node, std::string_view key, std::string_view local);
// The text without the spaces, tabs and line breaks around it.
std::string trim(std::string_view s);
// Trimmed text of the first matching child, empty when absent.
std::string child_text(const Node& node, std::string_view key, std::string_view local);

// The address that relative references in `node` resolve against: the feed address with every xml:base
// from the document element down to `node` applied.
std::string base_of(const Node& node, std::string_view feed_url);

// An element's content as markup when it holds elements (unescaped XHTML), else as text.
Text content_of(const Node& node, bool html);

// Media RSS, enclosures of iTunes podcasts and the like, shared by RSS, RDF and Atom items.
void read_media(const Node& item, std::string_view base, ItemDraft& draft);

}  // namespace tidewell_core::feed::parse
