/*
 * Decodes the bytes to UTF-8, then picks a reader by content: a leading "{" means JSON, and
 * everything else is parsed as XML and sorted by its root element. XML that does not parse cleanly
 * gets one repair and a second parse before it is given up. Failures come back as feed_parse
 * errors.
 */
#include "core/feed/parse/parse.hpp"

#include "core/feed/parse/decode.hpp"
#include "core/feed/parse/formats.hpp"
#include "core/feed/parse/repair.hpp"

namespace tidewell_core::feed::parse {

namespace {

using platform::xml::Document;

enum class Format { Rss, Rdf, Atom, Unknown };

// Names are matched by exact case. RDF and Atom roots are also accepted when ns_key is empty, and
// a bare "channel" root is read as RSS.
Format format_of(const Node& root) {
  if (!root) return Format::Unknown;
  std::string_view local = root.local_name();
  std::string key = ns_key(root);
  if (local == "rss" || local == "channel") return Format::Rss;
  if (local == "RDF" && (key == "rdf" || key.empty())) return Format::Rdf;
  if (local == "feed" && (key == "atom" || key.empty())) return Format::Atom;
  return Format::Unknown;
}

// A parse that the tolerant reader accepted but a strict one would refuse counts as failed.
bool parsed_cleanly(const Document& doc, std::string_view text) {
  return !doc.error() && doc.root() && !xml_needs_repair(text);
}

}  // namespace

Result<ParsedFeed> parse_feed(std::string_view bytes, std::optional<std::string_view> http_charset,
                              std::string_view feed_url) {
  std::string text = decode_feed_bytes(bytes, http_charset);
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return platform::unexpected(Error::feed_parse("内容为空"));
  if (text[start] == '{') return read_json_feed(text, feed_url);

  Document doc = Document::parse(text);
  if (!parsed_cleanly(doc, text)) {
    std::string repaired = repair_xml(text);
    doc = Document::parse(repaired);
    // The repaired text is held only to the parser's own verdict; xml_needs_repair is not asked
    // again. The fallback message serves a parse that reports no error yet has no root.
    if (doc.error() || !doc.root()) return platform::unexpected(Error::feed_parse(doc.error().value_or("没有根元素")));
  }
  Node root = doc.root();
  switch (format_of(root)) {
    case Format::Rss:
      return read_rss(root, feed_url);
    case Format::Rdf:
      return read_rdf(root, feed_url);
    case Format::Atom:
      return read_atom(root, feed_url);
    case Format::Unknown:
      break;
  }
  return platform::unexpected(
      Error::feed_parse("不是 RSS、Atom 或 JSON Feed 文档: <" + std::string(root.name()) + ">"));
}

}  // namespace tidewell_core::feed::parse
