/*
 * Feeds documents in RSS, RDF, Atom and JSON Feed form to the parser and compares the articles
 * that come out. Small tables hold one fault or rule per row and wrap it in a minimal feed, so a
 * failing row points at one behaviour. Relative addresses resolve against one shared feed address
 * unless the document sets its own base. Later tests cover encodings, repairs, dates and
 * identifiers, and the last ones use very large or deeply nested input to hold down output size
 * and running time.
 */
#include "core/feed/parse/parse.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/feed/parse/dates.hpp"

namespace tidewell_core::feed::parse {
namespace {

constexpr std::string_view kFeedUrl = "https://example.org/blog/feed.xml";

// A failed parse is recorded as a test failure but does not stop the caller, which receives an
// empty feed instead. That is why callers assert the item count before indexing.
ParsedFeed parse_ok(std::string_view bytes, std::optional<std::string_view> charset = std::nullopt) {
  auto r = parse_feed(bytes, charset, kFeedUrl);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? *r : ParsedFeed{};
}

TEST(ParseFeed, ReadsEachFormat) {
  struct Case {
    std::string_view name, doc, title, link, guid;
  };
  // The rows fix where title, link and guid come from in each format. A guid doubles as the link
  // unless isPermaLink is false, and RDF items use rdf:about as guid. In Atom a related link is
  // passed over, a link without rel counts as the article's, and a javascript: address gives an
  // empty link. HTML titles are decoded twice: D &amp;amp; becomes D &amp; through XML and then D
  // & through HTML, with the tags removed. A numeric JSON id becomes text.
  const Case cases[] = {
      {"rss 2.0",
       "<rss version='2.0'><channel><title>T</title><item><title> A \n  title </title><link>/p/1</link>"
       "<guid isPermaLink='false'>id-1</guid></item></channel></rss>",
       "A title", "https://example.org/p/1", "id-1"},
      {"rss 0.91 guid as permalink",
       "<rss version='0.91'><channel><item><title>B</title><guid>http://x.test/b</guid></item></channel></rss>", "B",
       "http://x.test/b", "http://x.test/b"},
      {"rss 1.0",
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/'>"
       "<channel rdf:about='x'><title>T</title></channel>"
       "<item rdf:about='http://x.test/c'><title>C</title><link>http://x.test/c.html</link></item></rdf:RDF>",
       "C", "http://x.test/c.html", "http://x.test/c"},
      {"atom with xml:base",
       "<feed xmlns='http://www.w3.org/2005/Atom' xml:base='http://x.test/dir/'><entry><id>urn:d</id>"
       "<title type='html'>D &amp;amp; &lt;b&gt;E&lt;/b&gt;</title><link rel='related' href='rel'/>"
       "<link href='post'/></entry></feed>",
       "D & E", "http://x.test/dir/post", "urn:d"},
      {"atom without namespace",
       "<feed><entry><id>e</id><title>E</title><link rel='alternate' href='javascript:alert(1)'/></entry></feed>", "E",
       "", "e"},
      // Only the item's own children name its link, never a link nested deeper.
      {"rss link after an image's link",
       "<rss version='2.0'><channel><item><title>G</title><image><url>/i.png</url><link>/wrong</link></image>"
       "<link>/p/g</link><guid isPermaLink='false'>g</guid></item></channel></rss>",
       "G", "https://example.org/p/g", "g"},
      {"rss with an image's link alone",
       "<rss version='2.0'><channel><item><title>H</title><image><link>/wrong</link></image>"
       "<guid isPermaLink='false'>h</guid></item></channel></rss>",
       "H", "", "h"},
      {"rss 1.0 with an image's link alone",
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/'>"
       "<item rdf:about='urn:i'><title>I</title><image><link>http://x.test/wrong</link></image></item></rdf:RDF>",
       "I", "", "urn:i"},
      {"atom with a source's link alone",
       "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>urn:j</id><title>J</title>"
       "<source><link href='http://x.test/wrong'/></source></entry></feed>",
       "J", "", "urn:j"},
      {"json feed 1.1",
       R"({"version":"https://jsonfeed.org/version/1.1","title":"J","items":[{"id":7,"url":"/j","title":"F"}]})", "F",
       "https://example.org/j", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedFeed feed = parse_ok(c.doc);
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].article.title, c.title);
    EXPECT_EQ(feed.items[0].article.link, c.link);
    EXPECT_EQ(feed.items[0].article.guid, c.guid);
  }
}

TEST(ParseFeed, ReadsFeedMetadataAndAuthors) {
  ParsedFeed feed = parse_ok(
      "<rss xmlns:dc='http://purl.org/dc/elements/1.1/'><channel><title>Blog</title><link>/</link>"
      "<image><url>icon.png</url></image><dc:creator>Chan</dc:creator>"
      "<item><author>ed@x.test (Ed)</author><title>1</title></item><item><title>2</title></item></channel></rss>");
  EXPECT_EQ(feed.title, "Blog");
  EXPECT_EQ(feed.site_url, "https://example.org/");
  EXPECT_EQ(feed.icon_url, "https://example.org/blog/icon.png");
  ASSERT_EQ(feed.items.size(), 2u);
  // From the address-and-name form only the name in parentheses is kept.
  EXPECT_EQ(feed.items[0].article.author, "Ed");
  // An item without an author of its own inherits the creator named on the channel.
  EXPECT_EQ(feed.items[1].article.author, "Chan");
}

TEST(ParseFeed, RefusesWhatIsNotAFeedAndAcceptsAnEmptyOne) {
  // The last entry has an rss root but mismatched tags and no complete item, so a familiar root
  // element alone is not enough to be accepted.
  for (std::string_view page : {"<!DOCTYPE html><html><head><title>x</title></head><body><p>hi</body></html>",
                                "<html><body><p>unclosed <b>tags</i></body>", "", "{\"name\": \"not a feed\"}",
                                "<rss><channel><item></channel></rss>"}) {
    auto r = parse_feed(page, std::nullopt, kFeedUrl);
    ASSERT_FALSE(r) << page;
    EXPECT_EQ(r.error().kind(), error::Kind::FeedParse);
  }
  // A valid feed with no items is a success, which keeps a quiet feed apart from a page that is no
  // feed.
  EXPECT_TRUE(parse_ok("<rss version='2.0'><channel><title>Quiet</title></channel></rss>").items.empty());
  EXPECT_TRUE(parse_ok("<feed xmlns='http://www.w3.org/2005/Atom'/>").items.empty());
}

TEST(ParseFeed, ChoosesTheEncoding) {
  const std::string gbk_title = "\xd6\xd0\xce\xc4";  // 中文
  // A whole sentence in the same encoding as the title above, for the row whose label is wrong and
  // where the encoding has to be worked out from the bytes.
  const std::string long_gbk =
      "\xb6\xa9\xd4\xc4\xd4\xb4\xb5\xc4\xb1\xea\xcc\xe2\xca\xc7\xd6\xd0\xce\xc4\xc4\xda\xc8\xdd\xa3\xac\xce\xd2\xc3"
      "\xc7\xd0\xe8\xd2\xaa\xd5\xfd\xc8\xb7\xb5\xd8\xca\xb6\xb1\xf0\xb1\xe0\xc2\xeb\xa1\xa3";
  auto doc = [](std::string_view decl, std::string_view title) {
    return std::string(decl) + "<rss><channel><item><title>" + std::string(title) + "</title></item></channel></rss>";
  };
  struct Case {
    std::string name, bytes;
    std::optional<std::string_view> charset;
    std::string title;
  };
  // The rows settle which hint wins. The HTTP charset overrides the XML declaration, but text that
  // is valid UTF-8 is read as UTF-8 even when both labels name something else, and so is text with
  // a byte-order mark. If the declared UTF-8 does not match the bytes, the content decides.
  const Case cases[] = {
      {"http charset", doc("", gbk_title), "gbk", "中文"},
      {"declaration", doc("<?xml version='1.0' encoding='gb2312'?>", gbk_title), std::nullopt, "中文"},
      {"http charset over declaration", doc("<?xml version='1.0' encoding='utf-8'?>", "\xcd\xee\xe2\xee\xf1\xf2\xe8"),
       "windows-1251", "Новости"},
      {"utf-8 beats a wrong label", doc("<?xml version='1.0' encoding='iso-8859-1'?>", "中文"), "iso-8859-1", "中文"},
      {"byte-order mark first", "\xEF\xBB\xBF" + doc("<?xml version='1.0' encoding='gbk'?>", "中文"), "gbk", "中文"},
      {"labelled utf-8 but is not", doc("<?xml version='1.0' encoding='utf-8'?>", long_gbk), std::nullopt,
       "订阅源的标题是中文内容，我们需要正确地识别编码。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedFeed feed = parse_ok(c.bytes, c.charset);
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].article.title, c.title);
  }
}

TEST(ParseFeed, RepairsCommonFaultsOutsideCdata) {
  // XML itself defines neither &nbsp; nor &mdash;, and it forbids bare ampersands, the 0x01
  // control character and text before the root. Each has to be repaired before a strict parser
  // could read this.
  ParsedFeed feed = parse_ok(
      "garbage before\n<rss><channel><item><title>Fish &amp; Chips &nbsp;&mdash; AT&T\x01</title>"
      "<link>http://x.test/?a=1&b=2</link><description><![CDATA[<p>&copy; kept &raw</p>]]></description>"
      "</item></channel></rss>");
  ASSERT_EQ(feed.items.size(), 1u);
  const NewArticle& a = feed.items[0].article;
  // The control character is gone, the unescaped ampersand in AT&T is kept as text, and the space
  // and &nbsp; before the dash come out as one space.
  EXPECT_EQ(a.title, "Fish & Chips — AT&T");
  EXPECT_EQ(a.link, "http://x.test/?a=1&b=2");
  // Inside CDATA the same patterns are article markup, so repairing them would alter the body; it
  // must arrive byte for byte.
  EXPECT_EQ(a.content_html, "<p>&copy; kept &raw</p>");
}

TEST(ParseFeed, BuildsTheBody) {
  struct Case {
    std::string_view name, item, body, description;
  };
  // Expected body and description differ on purpose. The body takes the full content first, then
  // the description, then the media text, and may gain an audio player for an enclosure; the
  // description field reflects only the item's own description. Plain text is escaped and wrapped,
  // with a blank line starting a paragraph and a single line break becoming <br>. An enclosure
  // whose address is already in the body is not added again. Reference 146 is a control character
  // in Unicode, so it is read as the windows-1252 apostrophe.
  const Case cases[] = {
      {"full content beats description",
       "<description>short</description><content:encoded><![CDATA[<p>full</p>]]></content:encoded>", "<p>full</p>",
       "<p>short</p>"},
      {"plain text in paragraphs", "<description>a &lt; b\n\nline one\nline two</description>",
       "<p>a &lt; b</p><p>line one<br>line two</p>", "<p>a &lt; b</p><p>line one<br>line two</p>"},
      {"media description last", "<media:group><media:description>from media</media:description></media:group>",
       "<p>from media</p>", ""},
      {"audio enclosure appended",
       "<description>&lt;p&gt;ep&lt;/p&gt;</description><enclosure url='/e.mp3' type='audio/mpeg' length='1'/>",
       "<p>ep</p><audio controls src=\"https://example.org/e.mp3\"></audio>", "<p>ep</p>"},
      {"enclosure already in the body",
       "<description>&lt;audio src='https://example.org/e.mp3'&gt;&lt;/audio&gt;</description>"
       "<enclosure url='https://example.org/e.mp3' type='audio/mpeg'/>",
       "<audio src='https://example.org/e.mp3'></audio>", "<audio src='https://example.org/e.mp3'></audio>"},
      {"windows-1252 character references", "<description>don&#146;t</description>", "<p>don’t</p>", "<p>don’t</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedFeed feed = parse_ok(
        "<rss xmlns:content='http://purl.org/rss/1.0/modules/content/' xmlns:media='http://search.yahoo.com/mrss/'>"
        "<channel><item>" +
        std::string(c.item) + "</item></channel></rss>");
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].article.content_html, c.body);
    EXPECT_EQ(feed.items[0].description_html, c.description);
    // The parser leaves the plain-text field empty, so a caller that needs it cannot take it from
    // here.
    EXPECT_TRUE(feed.items[0].article.content_text.empty());
  }
}

TEST(ParseFeed, PicksTheHeaderImage) {
  struct Case {
    std::string_view name, item;
    std::optional<std::string> header;
  };
  // The choice goes by kind, not by position: in the first row the thumbnail stands before the
  // enclosure and still loses, and in the third the podcast image stands before the thumbnail.
  // With no candidate the field is unset, not an empty string.
  const Case cases[] = {
      {"enclosure image first", "<media:thumbnail url='/t.jpg'/><enclosure url='/e.jpg' type='image/jpeg'/>",
       "https://example.org/e.jpg"},
      {"media content", "<media:content url='m.png' medium='image'/>", "https://example.org/blog/m.png"},
      {"thumbnail before podcast image", "<itunes:image href='/i.jpg'/><media:thumbnail url='/t.jpg'/>",
       "https://example.org/t.jpg"},
      {"podcast image", "<itunes:image href='/i.jpg'/>", "https://example.org/i.jpg"},
      {"none", "<title>x</title>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedFeed feed = parse_ok(
        "<rss xmlns:media='http://search.yahoo.com/mrss/' xmlns:itunes='http://www.itunes.com/dtds/podcast-1.0.dtd'>"
        "<channel><item>" +
        std::string(c.item) + "</item></channel></rss>");
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].article.image_header, c.header);
  }
}

TEST(ParseFeed, GuidFallsBackToLinkThenToAStableDigest) {
  // Returns a question mark when parsing fails or the item count is not one, so a broken input
  // shows up as a wrong guid instead of a crash.
  auto guid_of = [](std::string_view item) {
    auto feed =
        parse_feed("<rss><channel><item>" + std::string(item) + "</item></channel></rss>", std::nullopt, kFeedUrl);
    return feed && feed->items.size() == 1 ? feed->items[0].article.guid : std::string("?");
  };
  EXPECT_EQ(guid_of("<guid> g </guid><link>http://x.test/1</link>"), "g");
  EXPECT_EQ(guid_of("<link>http://x.test/1</link>"), "http://x.test/1");
  // With neither guid nor link, the identifier is a digest written as 64 lower-case hex digits.
  // The comparisons below show that it repeats for equal input and changes when either the date or
  // the title changes.
  std::string digest = guid_of("<title>t</title><pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>");
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(digest, guid_of("<title>t</title><pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>"));
  EXPECT_NE(digest, guid_of("<title>t</title><pubDate>Tue, 02 Jan 2024 00:00:00 GMT</pubDate>"));
  EXPECT_NE(digest, guid_of("<title>u</title><pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>"));
}

TEST(ParseFeed, ReadsDates) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> unix;
  };
  // Many rows spell the same instant. Midnight EDT is four hours behind UTC, so it equals 04:00
  // GMT, and a date without a time means midnight: 1055217600 − 4 × 3600 = 1055203200. No zone
  // means UTC, fractions of a second are dropped, and two-digit years 03 and 99 become 2003 and
  // 1999. In the 12-hour form 12:05 AM is five minutes past midnight, while 14:33 PM is refused.
  // So are day-month orders that could be read two ways, mixed separators and days that do not
  // exist.
  const Case cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 GMT", 1055217600},
      {"10 Jun 2003 04:00:00 +0000", 1055217600},
      {"Tue, 10 Jun 03 04:00 GMT", 1055217600},
      {"Tue, 10 Jun 2003 00:00:00 EDT", 1055217600},
      {"Tue, 10 June 2003 06:00:00 +02:00", 1055217600},
      {"Mon, 31 Dec 99 23:59:59 PST", 946713599},
      {"2003-06-10T04:00:00Z", 1055217600},
      {"2003-06-10T06:00:00.123+02:00", 1055217600},
      {"2003-06-10 04:00:00", 1055217600},
      {"2003-06-10", 1055203200},
      {"June 10, 2003 04:00:00 GMT", 1055217600},
      {"2020/1/10 14:33:00", 1578666780},
      {"2020/01/10 22:33:00 +0800", 1578666780},
      {"2020/1/10", 1578614400},
      {"2020.01.10 14:33", 1578666780},
      {"2020年1月10日 14:33:00", 1578666780},
      {"2020年01月10日", 1578614400},
      {"2020-01-10 2:33:00 PM", 1578666780},
      {"Jan 10, 2020 2:33 pm", 1578666780},
      {"Fri, 10 Jan 2020 02:33:00 PM +0000", 1578666780},
      {"Fri, 10 Jan 2020 12:05 AM GMT", 1578614700},
      {"10/01/2020", std::nullopt},
      {"01/10/2020 14:33", std::nullopt},
      {"2020/13/10", std::nullopt},
      {"2020/1-10", std::nullopt},
      {"Jan 10, 2020 14:33 PM", std::nullopt},
      {"yesterday", std::nullopt},
      {"2003-02-30", std::nullopt},
      {"Tue, 10 Jun 2003 25:61:00 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.text), c.unix) << c.text;
}

TEST(ParseFeed, StaysBoundedOnHostileDocuments) {
  // Entities declared in a DTD are never expanded.
  std::string bomb = "<?xml version='1.0'?><!DOCTYPE rss [<!ENTITY a 'aaaaaaaaaa'>";
  // Each letter from b to j stands for ten copies of the one before it. Starting from ten
  // characters for a, nine levels would expand &j; to 10 × 10^9 = 10,000,000,000 characters.
  for (char c = 'b'; c <= 'j'; ++c) {
    bomb += std::string("<!ENTITY ") + c + " '";
    for (int k = 0; k < 10; ++k) bomb += std::string("&") + static_cast<char>(c - 1) + ";";
    bomb += "'>";
  }
  bomb += "]><rss><channel><item><title>&j;</title></item></channel></rss>";
  ParsedFeed feed = parse_ok(bomb);
  ASSERT_EQ(feed.items.size(), 1u);
  // The exact title is left open; the bound only has to rule out expansion.
  EXPECT_LT(feed.items[0].article.title.size(), 100u);

  std::string deep = "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>x</id><content type='xhtml'>";
  // The opening tags alone are 500,000 bytes, so the limit of 10,000 on the body below can only
  // hold if the nesting is cut short. Code that recursed once per level could also exhaust the
  // stack here.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "deep";
  for (int i = 0; i < 100000; ++i) deep += "</div>";
  deep += "</content></entry></feed>";
  ParsedFeed nested = parse_ok(deep);
  ASSERT_EQ(nested.items.size(), 1u);
  EXPECT_LT(nested.items[0].article.content_html.size(), 10000u);
}

TEST(ParseFeed, AmpersandsWithoutReferencesTakeOnePass) {
  // Once every ampersand looked for a semicolon up to the end of the title, which took minutes.
  std::string title;
  // Each &amp; becomes a bare ampersand once the XML is read, so the HTML decoder then sees four
  // million ampersands in a row with no semicolon between them. The final &amp;amp; becomes &amp;,
  // the one complete reference, with its semicolon at the very end where each search would have
  // had to run to.
  for (int i = 0; i < 4'000'000; ++i) title += "&amp;";
  ParsedFeed feed = parse_ok("<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>x</id><title type='html'>" + title +
                             "&amp;amp;</title></entry></feed>");
  ASSERT_EQ(feed.items.size(), 1u);
  // Four million bare ampersands stay as they are and the closing reference adds one more.
  EXPECT_EQ(feed.items[0].article.title, std::string(4'000'001, '&'));
}

// What an element inherits, its namespace and xml:base, is found without reading the attributes of every
// ancestor again: a root of many attributes over many entries, or an item of many prefixed attributes, once took
// the product of the two (minutes for these).
TEST(ParseFeed, ManyAttributesTakeOnePass) {
  // Declares 80,000 prefixes on the root. With the 40,000 entries below, looking through them
  // again for each entry would mean 3.2 billion steps.
  std::string filler;
  for (int i = 0; i < 80000; ++i) filler += fmt::format(" xmlns:p{}='urn:p{}'", i, i);
  std::string atom = "<feed" + filler + " xmlns='http://www.w3.org/2005/Atom' xml:base='http://x.test/dir/'>";
  // The relative link makes each entry need the base address declared after the filler on the
  // root.
  for (int i = 0; i < 40000; ++i) atom += fmt::format("<entry><id>e{}</id><link href='p{}'/></entry>", i, i);
  atom += "</feed>";
  std::string abouts;
  // These attributes share the local name about but belong to other namespaces. The real rdf:about
  // comes after them, so taking the first match by local name would give urn:wrong as guid.
  for (int i = 0; i < 80000; ++i) abouts += fmt::format(" p{}:about='urn:wrong'", i);
  std::string rdf =
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/'" + filler +
      "><channel><title>T</title></channel><item" + abouts +
      " rdf:about='http://x.test/c'><title>C</title></item></rdf:RDF>";
  struct Case {
    const char* what;
    std::string doc;
    size_t items;
    std::string last_link, last_guid;
  } cases[] = {
      {"a root of many attributes", atom, 40000, "http://x.test/dir/p39999", "e39999"},
      {"an item of many prefixed attributes", rdf, 1, "", "http://x.test/c"},
  };
  for (const auto& c : cases) {
    ParsedFeed feed = parse_ok(c.doc);
    ASSERT_EQ(feed.items.size(), c.items) << c.what;
    // The last item is the one checked, so the inherited base and namespace must still be right at
    // the far end of the document. The RDF item has no link element and its link stays empty.
    EXPECT_EQ(feed.items.back().article.link, c.last_link) << c.what;
    EXPECT_EQ(feed.items.back().article.guid, c.last_guid) << c.what;
  }
}

}  // namespace
}  // namespace tidewell_core::feed::parse
