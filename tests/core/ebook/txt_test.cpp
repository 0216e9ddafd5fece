/*
 * Feeds txt::parse with text built in memory and checks how it is decoded, cut into chapters and
 * turned into plain text and HTML. The helpers build input in a given encoding or size, or reduce
 * a book to its titles. The same story is held as UTF-8 and as GBK bytes, with a Big5 telling of
 * it beside them, so that results from one encoding can be checked against another.
 */
#include "core/ebook/txt.hpp"

#include <gtest/gtest.h>

using namespace tidewell_core::ebook;

namespace {

std::vector<std::string> titles(const ParsedBook& book) {
  std::vector<std::string> out;
  for (const auto& c : book.chapters) out.push_back(c.title);
  return out;
}

// Each numbered line is followed by an empty one, and both end in CRLF, so callers also check that
// blank lines do not count towards the size of a part.
std::string lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n\r\n";
  return s;
}

// Writes the mark FF FE and then each 16-bit unit with its low byte first: U+7B2C becomes 2C 7B.
// Units are copied one by one, so a surrogate pair would pass through as two units.
std::string utf16le_with_bom(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The length is passed by hand, so it must change together with the bytes: too small a count cuts
// the story short, and too large a one reads past the literal.
const std::string kGbkNovel(
    "\xb5\xda\xd2\xbb\xd5\xc2\x20\xc9\xbd\xd3\xea\x0a\xd2\xb9\xc0\xef\xcf\xc2\xc6\xf0\xc1\xcb\xd3\xea\xa3"
    "\xac\xb3\xc7\xcd\xe2\xb5\xc4\xba\xd3\xcb\xae\xd5\xc7\xb5\xc3\xba\xdc\xbf\xec\xa3\xac\xca\xd8\xc7\xc5"
    "\xb5\xc4\xc0\xcf\xc8\xcb\xcc\xe1\xd7\xc5\xb5\xc6\xc1\xfd\xa3\xac\xd1\xd8\xd7\xc5\xca\xaf\xbd\xd7\xc2"
    "\xfd\xc2\xfd\xd7\xdf\xcf\xc2\xc8\xa5\xa3\xac\xbf\xb4\xcb\xae\xd2\xd1\xbe\xad\xc2\xfe\xb5\xbd\xc1\xcb"
    "\xb5\xda\xc8\xfd\xbc\xb6\xcc\xa8\xbd\xd7\xa1\xa3\xcb\xfb\xbb\xd8\xcd\xb7\xcd\xfb\xc1\xcb\xcd\xfb\xd5"
    "\xf2\xd7\xd3\xa3\xac\xbc\xd2\xbc\xd2\xbb\xa7\xbb\xa7\xb6\xbc\xcf\xa8\xc1\xcb\xb5\xc6\xa3\xac\xd6\xbb"
    "\xd3\xd0\xbf\xcd\xd5\xbb\xb5\xc4\xb4\xb0\xd7\xd3\xbb\xb9\xc1\xc1\xd7\xc5\xa1\xa3\x0a\xb5\xda\xb6\xfe"
    "\xd5\xc2\x20\xb6\xc9\xbf\xda\x0a\xcc\xec\xc1\xc1\xd2\xd4\xba\xf3\xa3\xac\xd3\xea\xcd\xa3\xc1\xcb\xa3"
    "\xac\xb6\xc9\xbf\xda\xb1\xdf\xbe\xdb\xc1\xcb\xd0\xed\xb6\xe0\xc8\xcb\xa3\xac\xd3\xd0\xcc\xf4\xb5\xa3"
    "\xb5\xc4\xbb\xf5\xc0\xc9\xa3\xac\xd3\xd0\xb8\xcf\xbf\xbc\xb5\xc4\xca\xe9\xc9\xfa\xa3\xac\xd2\xb2\xd3"
    "\xd0\xb1\xa7\xd7\xc5\xba\xa2\xd7\xd3\xb5\xc4\xb8\xbe\xc8\xcb\xa1\xa3\xb4\xac\xb7\xf2\xcb\xb5\xbd\xf1"
    "\xcc\xec\xcb\xae\xb4\xf3\xa3\xac\xd6\xbb\xc4\xdc\xb0\xda\xb6\xc9\xb0\xeb\xc8\xd5\xa3\xac\xb4\xf3\xbc"
    "\xd2\xb1\xe3\xd5\xf9\xd7\xc5\xc9\xcf\xb4\xac\xa3\xac\xb3\xb3\xb3\xb3\xc8\xc2\xc8\xc2\xa3\xac\xcb\xad"
    "\xd2\xb2\xb2\xbb\xbf\xcf\xc8\xc3\xcb\xad\xa1\xa3\x0a",
    338);
const char kUtf8Novel[] =
    "第一章 "
    "山雨\n夜里下起了雨，城外的河水涨得很快，守桥的老人提着灯笼，沿着石阶慢慢走下去，看水已经漫到了第三级台阶。他回头望"
    "了望镇子，家家户户都熄了灯，只有客栈的窗子还亮着。\n第二章 "
    "渡口\n天亮以后，雨停了，渡口边聚了许多人，有挑担的货郎，有赶考的书生，也有抱着孩子的妇人。船夫说今天水大，只能摆渡"
    "半日，大家便争着上船，吵吵嚷嚷，谁也不肯让谁。\n";

// A novel in Big5: two chapters, the first titled 第一章 山雨.
const std::string kBig5Novel(
    "\xb2\xc4\xa4\x40\xb3\xb9\x20\xa4\x73\xab\x42\x0a\xa9\x5d\xb8\xcc\xa4\x55\xb0\x5f\xa4\x46\xab\x42\xa1"
    "\x41\xab\xb0\xa5\x7e\xaa\xba\xaa\x65\xa4\xf4\xba\xa6\xb1\x6f\xab\xdc\xa7\xd6\xa1\x41\xa6\x75\xbe\xf4"
    "\xaa\xba\xa6\xd1\xa4\x48\xb4\xa3\xb5\xdb\xbf\x4f\xc5\xa2\xa1\x41\xaa\x75\xb5\xdb\xa5\xdb\xb6\xa5\xba"
    "\x43\xba\x43\xa8\xab\xa4\x55\xa5\x68\xa1\x41\xac\xdd\xa4\xf4\xa4\x77\xb8\x67\xba\xa9\xa8\xec\xa4\x46"
    "\xb2\xc4\xa4\x54\xaf\xc5\xbb\x4f\xb6\xa5\xa1\x43\xa5\x4c\xa6\x5e\xc0\x59\xb1\xe6\xa4\x46\xb1\xe6\xc2"
    "\xed\xa4\x6c\xa1\x41\xae\x61\xae\x61\xa4\xe1\xa4\xe1\xb3\xa3\xba\xb6\xa4\x46\xbf\x4f\xa1\x41\xa5\x75"
    "\xa6\xb3\xab\xc8\xb4\xcc\xaa\xba\xb5\xa1\xa4\x6c\xc1\xd9\xab\x47\xb5\xdb\xa1\x43\x0a\xb2\xc4\xa4\x47"
    "\xb3\xb9\x20\xb4\xe7\xa4\x66\x0a\xa4\xd1\xab\x47\xa5\x48\xab\xe1\xa1\x41\xab\x42\xb0\xb1\xa4\x46\xa1"
    "\x41\xb4\xe7\xa4\x66\xc3\xe4\xbb\x45\xa4\x46\xb3\x5c\xa6\x68\xa4\x48\xa1\x41\xa6\xb3\xac\x44\xbe\xe1"
    "\xaa\xba\xb3\x66\xad\xa6\xa1\x41\xa6\xb3\xbb\xb0\xa6\xd2\xaa\xba\xae\xd1\xa5\xcd\xa1\x41\xa4\x5d\xa6"
    "\xb3\xa9\xea\xb5\xdb\xab\xc4\xa4\x6c\xaa\xba\xb0\xfc\xa4\x48\xa1\x43\xb2\xee\xa4\xd2\xbb\xa1\xa4\xb5"
    "\xa4\xd1\xa4\xf4\xa4\x6a\xa1\x41\xa5\x75\xaf\xe0\xc2\x5c\xb4\xe7\xa5\x62\xa4\xe9\xa1\x41\xa4\x6a\xae"
    "\x61\xab\x4b\xaa\xa7\xb5\xdb\xa4\x57\xb2\xee\xa1\x41\xa7\x6e\xa7\x6e\xc4\x57\xc4\x57\xa1\x41\xbd\xd6"
    "\xa4\x5d\xa4\xa3\xaa\xd6\xc5\xfd\xbd\xd6\xa1\x43\x0a",
    338);

// The input must be well-formed UTF-8, because the bytes after a lead byte are read without a
// bounds check.
std::string utf16le_with_bom_of(std::string_view utf8) {
  // Enough of a converter for the Basic Multilingual Plane, which the sample stays in.
  std::u16string units;
  // The loop header has no increment, because each branch below moves i on by the length of the
  // sequence it has read.
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    char16_t u = 0;
    // The lead byte tells the length: below 0x80 one byte, below 0xE0 two, otherwise three. For E7
    // AC AC the parts are 7 << 12, 0x2C << 6 and 0x2C, which join to U+7B2C. The 0x3F masks also
    // drop the sign bits a negative char brings along.
    if (c < 0x80)
      u = c, i += 1;
    else if (c < 0xE0)
      u = static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F)), i += 2;
    else
      u = static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F)), i += 3;
    units.push_back(u);
  }
  return utf16le_with_bom(units);
}

}  // namespace

TEST(TxtReader, CutsAtHeadingsOrIntoParts) {
  struct Case {
    std::string text;
    std::vector<std::string> titles;
  };
  // Two headings are needed before the text is cut at them; a single one leaves one untitled
  // chapter. Text before the first heading becomes a chapter of its own, 开篇 1. Without headings
  // the count of non-blank lines decides: 300 stay whole, while 601 make three numbered parts.
  // Blank input gives no chapters at all, not an empty one.
  const Case cases[] = {
      {"前言\n第一章 出发\n路上\n  第二章 归来\t\n到家\n", {"开篇 1", "第一章 出发", "第二章 归来"}},
      {"Prologue\nonce\nChapter 7\nthen\nchapter 8\n", {"Prologue", "Chapter 7"}},
      {lines(300), {""}},
      {lines(601), {"第 1 段", "第 2 段", "第 3 段"}},
      {"第一章 唯一\n" + lines(3), {""}},
      {"", {}},
      {" \n\t\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(txt::parse(c.text)), c.titles) << c.text.substr(0, 40);

  // The heading line stays in its chapter as the first paragraph. Escaping applies to html alone;
  // text keeps the characters as they were.
  auto book = txt::parse("前言\n第一章 出发\n路上\n第二章 归来\na < b & c \"it's\" > d\n");
  ASSERT_EQ(book.chapters.size(), 3u);
  EXPECT_EQ(book.chapters[1].html, "<p>第一章 出发</p>\n<p>路上</p>");
  EXPECT_EQ(book.chapters[2].html, "<p>第二章 归来</p>\n<p>a &lt; b &amp; c &quot;it's&quot; &gt; d</p>")
      << "the apostrophe stays as it is";
  EXPECT_EQ(book.chapters[2].text, "第二章 归来\na < b & c \"it's\" > d");
  // With 300 lines to a part, 601 lines split as 300, 300 and 1, so the third part holds just the
  // last line.
  EXPECT_EQ(txt::parse(lines(601)).chapters[2].text, "line 601");
}

TEST(TxtReader, HeadingRule) {
  struct Case {
    std::string line;
    bool heading;
  };
  // The rows with x padding fix the length limits, counted in characters and not bytes. A numbered
  // heading may carry 30 characters after 章, while 楔子 fits with 38 more, 40 in all. English words
  // match by exact case, and 第十二 fails for want of a unit such as 章 or 回.
  const Case cases[] = {
      {"第１２章", true},
      {"第十二回", true},
      {"第3卷 风起", true},
      {"楔子", true},
      {"序", true},
      {"序言", true},
      {"尾声", true},
      {"后记", true},
      {"番外篇", true},
      {"Chapter 7", true},
      {"Prologue", true},
      {"Epilogue", true},
      {"chapter 7", false},
      {"PROLOGUE", false},
      {"第十二", false},
      {"", false},
      {"第1章" + std::string(30, 'x'), true},
      {"第1章" + std::string(31, 'x'), false},
      {"楔子" + std::string(38, 'x'), true},
      {"楔子" + std::string(39, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(txt::looks_like_heading(c.line), c.heading) << c.line;
}

TEST(TxtReader, OneNovelInThreeEncodingsGivesTheSameChapters) {
  auto utf8 = txt::parse(kUtf8Novel);
  // This has to stop the test on failure, since chapters[1] is read next.
  ASSERT_EQ(utf8.chapters.size(), 2u);
  EXPECT_EQ(utf8.chapters[1].title, "第二章 渡口");
  for (const std::string& bytes : {kGbkNovel, utf16le_with_bom_of(kUtf8Novel)}) {
    auto book = txt::parse(bytes);
    ASSERT_EQ(book.chapters.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(book.chapters[i].title, utf8.chapters[i].title);
      EXPECT_EQ(book.chapters[i].text, utf8.chapters[i].text);
    }
  }
}

// Guards against judging the encoding from the start of the file alone: the opening is valid in
// many encodings, and the bytes that tell them apart come more than a megabyte later.
TEST(TxtReader, FindsTheEncodingPastALongAsciiOpening) {
  // More ASCII lines before the first Chinese one than a detector needs to look at.
  auto ascii = [](size_t size) {
    std::string lines;
    // The test runs before each line is added, so the result is always a little longer than the
    // size asked for.
    for (int i = 0; lines.size() <= size; ++i)
      lines += "Line " + std::to_string(i) + " of a long opening in plain English words.\r\n";
    return lines;
  };
  // The novel parsed on its own is the yardstick: with an opening in front, its chapters must come
  // out the same.
  auto alone = txt::parse(kBig5Novel);
  ASSERT_EQ(titles(alone), (std::vector<std::string>{"第一章 山雨", "第二章 渡口"}));
  // Titles alone could match by luck, so a phrase from deep in the second chapter is looked up as
  // well.
  EXPECT_NE(alone.chapters[1].text.find("船夫說今天水大"), std::string::npos) << alone.chapters[1].text;
  // The sizes are 1.25 MiB and 3 MiB. In the second opening the comma's trailing byte, 0x41, is
  // also the ASCII letter A, so just one byte of the preface lies outside ASCII.
  const std::string openings[] = {
      ascii((1u << 20) + (1u << 18)),
      // One Big5 comma early on, then the long ASCII stretch.
      "Preface\xA1\x41\n" + ascii(3u << 20),
  };
  for (const auto& opening : openings) {
    auto late = txt::parse(opening + kBig5Novel);
    ASSERT_EQ(titles(late), (std::vector<std::string>{"开篇 1", "第一章 山雨", "第二章 渡口"}));
    // The opening takes index 0, which shifts each chapter of the novel up by one.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(late.chapters[i + 1].text, alone.chapters[i].text);
  }
}

TEST(TxtReader, ByteOrderMarksDecide) {
  // A hex escape runs on as long as hex digits follow, so text placed after the mark must not
  // begin with 0-9 or a-f.
  auto utf8 = txt::parse("\xEF\xBB\xBF第一章 起\n正文\n第二章 终\n完\n");
  auto utf16 = txt::parse(utf16le_with_bom(u"第一章 起\n正文\n第二章 终\n完\n"));
  ASSERT_EQ(utf8.chapters.size(), 2u);
  EXPECT_EQ(titles(utf8), titles(utf16));
  EXPECT_EQ(utf8.chapters[0].text, utf16.chapters[0].text);
  EXPECT_EQ(utf8.chapters[0].title, "第一章 起");
}

TEST(TxtReader, FindsTheEncodingPastAnOpeningStrewnWithFullWidthCommas) {
  // 25,000 English lines, every hundredth with the book's full-width comma: every piece of the opening holds
  // a character outside ASCII, and nearly all of them the same one.
  auto opening = [](std::string_view comma) {
    std::string lines;
    for (int i = 0; i < 25'000; ++i) {
      lines += "Line " + std::to_string(i) + " of a long opening in plain English words";
      if (i % 100 == 0) lines += comma;
      lines += "\r\n";
    }
    return lines;
  };
  struct Case {
    std::string comma, novel;
  };
  // Comma and novel must share an encoding, or the joined text would have no single right answer.
  const Case cases[] = {{"\xA1\x41", kBig5Novel}, {"\xA3\xAC", kGbkNovel}};
  auto utf8 = txt::parse(kUtf8Novel);
  for (const auto& c : cases) {
    auto book = txt::parse(opening(c.comma) + c.novel);
    ASSERT_EQ(book.chapters.size(), 3u);
    EXPECT_EQ(book.chapters[0].title, "开篇 1");
    EXPECT_TRUE(book.chapters[0].text.starts_with("Line 0 of a long opening in plain English words，\nLine 1 "));
    // Titles are compared and bodies are not, because the Big5 story uses traditional characters
    // where the UTF-8 one has simplified ones. The two titles are written alike in both.
    EXPECT_EQ(titles(book)[1], utf8.chapters[0].title);
    EXPECT_EQ(book.chapters[2].title, utf8.chapters[1].title);
  }
}

// The same text gives two chapters when left to run, so an empty book here comes from the token.
TEST(TxtReader, AStopRequestEndsTheCutting) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(txt::parse(kUtf8Novel, stop.get_token()).chapters.empty());
}
