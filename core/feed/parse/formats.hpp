#pragma once
// The readers of each format. Each takes the document element (or the JSON text) and the feed address.
#include <string_view>

#include "core/error/error.hpp"
#include "core/feed/parse/parse.hpp"
#include "core/feed/parse/xml_walk.hpp"

namespace tidewell_core::feed::parse {

ParsedFeed read_rss(const Node& root, std::string_view feed_url);
ParsedFeed read_rdf(const Node& root, std::string_view feed_url);
ParsedFeed read_atom(const Node& root, std::string_view feed_url);
Result<ParsedFeed> read_json_feed(std::string_view text, std::string_view feed_url);

// The item elements of RSS 0.9x to 2.0 and of RSS 1.0 share their vocabulary.
ItemDraft read_rss_item(const Node& item, std::string_view feed_url);
// Channel title, link and image of RSS and RDF, and the channel's author.
void read_rss_channel(const Node& channel, std::string_view feed_url, ParsedFeed& feed, std::string& author);

}  // namespace tidewell_core::feed::parse
