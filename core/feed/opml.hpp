#pragma once
// Reading and writing OPML subscription lists.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell_core::feed {

struct OpmlFeed {
  std::string xml_url;
  std::string html_url;
  std::string title;  // the outline's title, else its text
  // The nearest enclosing outline without a feed address, by its trimmed text, else title; none at the top.
  std::optional<std::string> group;
};

inline constexpr const char* kNotOpml = "不是 OPML 文档";
inline constexpr const char* kCutOutline = "文件在此条目中途结束，未导入";

struct OpmlReading {
  std::vector<OpmlFeed> feeds;  // in document order
  // Where reading stopped early; the feeds before that point are kept. kNotOpml when the document has no opml
  // root, and then `opml` is false.
  std::optional<std::string> error;
  bool opml = false;
  // The outline that the fault cut off inside its tag, by its address (else its name): it is no feed, since what
  // was read of it may be only part of an address.
  std::optional<std::string> cut;
};

// Never fails: a document that is not OPML gives no feeds and kNotOpml.
OpmlReading read_opml(std::string_view text);

struct OpmlGroup {
  std::string name;
  std::vector<OpmlFeed> feeds;  // `group` is ignored
};

// An OPML 2.0 document in UTF-8: the top-level feeds, then one outline per group that has feeds.
std::string write_opml(std::string_view title, const std::vector<OpmlFeed>& top, const std::vector<OpmlGroup>& groups);

}  // namespace tidewell_core::feed
