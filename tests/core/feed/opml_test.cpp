/*
 * Covers reading and writing OPML subscription lists and the clean-up of feed addresses typed by
 * hand. Reading yields the feeds found, an error mark and, when the document stops inside an
 * outline tag, a label for that outline. These can occur together: a damaged document still
 * returns what was read before the damage. Writing is checked by reading its result back.
 */
#include "core/feed/opml.hpp"

#include <gtest/gtest.h>

#include "core/feed/normalize.hpp"

namespace tidewell_core::feed {
namespace {

TEST(Opml, ReadsFeedsWithTheirNearestGroup) {
  // The input mixes things the reader has to tolerate: a lower-case xmlurl, a bare ampersand in an
  // address, and padding around names and addresses. The outline whose address is only blanks is
  // dropped, leaving four feeds.
  OpmlReading r = read_opml(
      "<?xml version='1.0' encoding='gb2312'?><opml version='1.0'><body>"
      "<outline text='Top' xmlurl='http://a.test/rss?x=1&y=2' htmlUrl='http://a.test/'/>"
      "<outline text='  News  ' title='ignored'><outline text='Inner'>"
      "<outline title='B' text='b' xmlUrl='http://b.test/feed'/></outline>"
      "<outline text='C' xmlUrl='http://c.test/feed'/></outline>"
      "<outline title='Tech'><outline text='D' xmlUrl=' http://d.test/ '/></outline>"
      "<outline text='blank' xmlUrl='  '/></body></opml>");
  EXPECT_FALSE(r.error);
  ASSERT_EQ(r.feeds.size(), 4u);
  EXPECT_EQ(r.feeds[0].xml_url, "http://a.test/rss?x=1&y=2");
  EXPECT_EQ(r.feeds[0].html_url, "http://a.test/");
  EXPECT_EQ(r.feeds[0].group, std::nullopt);
  // A feed takes its title attribute before its text, while the News group below takes its text
  // before its title. A group with only a title, such as Tech, uses that.
  EXPECT_EQ(r.feeds[1].title, "B");
  // Groups are not joined into a path: a feed inside Inner inside News belongs to Inner alone.
  EXPECT_EQ(r.feeds[1].group, "Inner");
  EXPECT_EQ(r.feeds[2].group, "News");
  EXPECT_EQ(r.feeds[3].xml_url, "http://d.test/");
  EXPECT_EQ(r.feeds[3].group, "Tech");
}

TEST(Opml, KeepsWhatWasReadBeforeAMalformedPart) {
  OpmlReading r = read_opml(
      "<opml><body><outline text='A' xmlUrl='http://a.test/'/><outline text='B' xmlUrl='http://b.test/'/>"
      "<outline text='broken' xmlUrl='http://c.test/' <<</body></opml>");
  EXPECT_TRUE(r.error);
  // Only a lower bound is set, since what matters here is that the two complete outlines survive.
  ASSERT_GE(r.feeds.size(), 2u);
  EXPECT_EQ(r.feeds[1].xml_url, "http://b.test/");
  // Well-formed markup with another root element is an error too, not an empty list.
  EXPECT_TRUE(read_opml("<html><body/></html>").error);
}

// A document that ends, or breaks, inside an outline's tag may hold only part of that outline's address: the
// outline is named as cut, never read as a feed. Outlines whose tags were read whole stay feeds.
TEST(Opml, AnOutlineCutOffInsideItsTagIsNoFeed) {
  const std::string head = "<opml><body><outline xmlUrl=\"https://a.test/\"/>";
  // The label for a cut outline is its address as far as it was read, else its text, else the word
  // outline. A tag that was closed with > counts as whole even if its element never ends, so the
  // seventh row yields a feed and no cut.
  struct Case {
    std::string tail;
    std::vector<std::string> feeds;
    std::optional<std::string> cut;
  } cases[] = {
      {"<outline text=\"C\" xmlUrl=\"https://c2.exa", {"https://a.test/"}, "https://c2.exa"},
      {"<outline xmlUrl=\"https://c.test/x\" text=\"Fo", {"https://a.test/"}, "https://c.test/x"},
      {"<outline xmlUrl=", {"https://a.test/"}, "outline"},
      {"<outline", {"https://a.test/"}, "outline"},
      {"<outline text=\"Tech\"><outline xmlUrl=\"https://b.test/\"/><outline text=\"Ne",
       {"https://a.test/", "https://b.test/"},
       "Ne"},
      {"<outline xmlUrl=\"https://b.test/\" <<</body></opml>", {"https://a.test/"}, "https://b.test/"},
      {"<outline xmlUrl=\"https://b.test/\">", {"https://a.test/", "https://b.test/"}, std::nullopt},
      {"<outline xmlUrl=\"https://b.test/\"/></bo", {"https://a.test/", "https://b.test/"}, std::nullopt},
      {"</body></opml>", {"https://a.test/"}, std::nullopt},
  };
  for (const auto& c : cases) {
    OpmlReading r = read_opml(head + c.tail);
    std::vector<std::string> feeds;
    for (const auto& f : r.feeds) feeds.push_back(f.xml_url);
    EXPECT_EQ(feeds, c.feeds) << c.tail;
    EXPECT_EQ(r.cut, c.cut) << c.tail;
  }
}

TEST(Opml, WritesWhatItReads) {
  std::vector<OpmlFeed> top = {{"http://a.test/rss?x=1&y=2", "http://a.test/", "A \"quoted\" <one>", {}}};
  // The feed inside the first group leaves its own group field unset; the name read back comes
  // from the enclosing OpmlGroup. The second group has no feeds and must not be written at all.
  std::vector<OpmlGroup> groups = {{"科技 & more", {{"http://b.test/feed", "", "B", {}}}}, {"Empty", {}}};
  std::string text = write_opml("Quillmoor Subscriptions", top, groups);
  EXPECT_NE(text.find("<opml version=\"2.0\">"), std::string::npos);
  EXPECT_NE(text.find("<title>Quillmoor Subscriptions</title>"), std::string::npos);
  EXPECT_EQ(text.find("Empty"), std::string::npos);
  OpmlReading r = read_opml(text);
  EXPECT_FALSE(r.error);
  ASSERT_EQ(r.feeds.size(), 2u);
  EXPECT_EQ(r.feeds[0].xml_url, top[0].xml_url);
  // Quotes and angle brackets return unchanged, so the writer has to escape them in attribute
  // values.
  EXPECT_EQ(r.feeds[0].title, top[0].title);
  EXPECT_EQ(r.feeds[0].group, std::nullopt);
  EXPECT_EQ(r.feeds[1].group, "科技 & more");
}

TEST(NormalizeFeedUrl, AppliesTheFirstRuleThatFits) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  rsshub://github/issue/x  ", "https://rsshub.app/github/issue/x"},
      {"feed://example.org/rss", "https://example.org/rss"},
      {"feed:https://example.org/rss", "https://example.org/rss"},
      {"example.org/rss", "https://example.org/rss"},
      {"", "https://"},
      {"http://example.org/rss", "http://example.org/rss"},
      {"ebook://book/42", "ebook://book/42"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_feed_url(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tidewell_core::feed
