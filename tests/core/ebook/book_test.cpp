/*
 * Holds the ebook helpers for text, paths and format detection to tables of inputs with their
 * expected results. The rows are checked with EXPECT, so one failing row does not hide those after
 * it.
 */
#include "core/ebook/book.hpp"

#include <gtest/gtest.h>

using namespace tidewell_core::ebook;

// The second row fixes the order: decoding &amp; first would turn "&amp;lt;" into "&lt;" and then
// into "<". Entities outside the known set, such as &hellip;, stay as written.
TEST(EbookText, HtmlToTextDecodesAmpersandLast) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>A&amp;B</p>\n<p> C </p>", "A&B C"},
      {"x &amp;lt; y", "x &lt; y"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&apos;&nbsp;end", "<b> \"q\" 's' end"},
      {"wait&hellip;", "wait&hellip;"},
      {"<div\nclass=\"a\">\u3000全角\u3000</div>", "全角"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(EbookText, SafeRelpathRefusesEscapes) {
  struct Case {
    // A std::string with an explicit length is needed for the last row, whose zero byte would end
    // a C string after "a".
    std::string path;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"res/img/a.png", "res/img/a.png"},
      {"res\\img\\a.png", "res/img/a.png"},
      {"", std::nullopt},
      {"/a", std::nullopt},
      {"a//b", std::nullopt},
      {"a/", std::nullopt},
      {"./a", std::nullopt},
      {"a/../b", std::nullopt},
      {"C:/a", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_relpath(c.path), c.result) << c.path;
}

TEST(EbookFormat, DetectsByExtensionThenContent) {
  // The PDF mark sits at offset 100, so looking only at the first bytes would miss it.
  std::string pdf_late(100, 'x');
  pdf_late += "%PDF-1.7";
  std::string mobi(80, '\0');
  mobi.replace(60, 8, "BOOKMOBI");
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> format;
  };
  const Case cases[] = {
      {"Book.EPUB", "", "epub"},       {"a.azw3", "", "mobi"},
      {"notes", "plain", "txt"},       {"empty", "", "txt"},
      {"x.bin", "PK\x03\x04", "epub"}, {"x.bin", pdf_late, "pdf"},
      {"x.bin", mobi, "mobi"},         {"x.bin", std::string("\x01\x00", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_format(c.name, c.content), c.format) << c.name;
  EXPECT_EQ(file_stem("  spaced name .txt"), "spaced name");
  EXPECT_EQ(file_stem("dir/My Book.epub"), "My Book");
  EXPECT_EQ(file_stem("C:\\x\\a.b.epub"), "a.b");
  EXPECT_EQ(file_stem(".epub"), "");
}

TEST(EbookText, LongBlankRunsAndStrayBracketsTakeOnePass) {
  // Each case once took minutes: every blank of a run, or every unclosed "<", was tried to the end of the text.
  std::string blanks(200'000, ' ');
  std::string brackets(200'000, '<');
  struct Case {
    std::string html;
    std::string text;
  };
  // A tag needs at least one character between its brackets, so "<>" stays in the last row. In the
  // row before, the first "<" takes the whole run up to the ">" as one tag, which leaves "a".
  const Case cases[] = {
      {"a" + blanks + "b" + blanks, "a b"},
      {blanks + "<p>x</p>" + blanks, "x"},
      {"a " + brackets + " b", "a " + brackets + " b"},
      {"<i>a</i>" + brackets + "<>", "a"},
      {"x<>y" + brackets, "x<>y" + brackets},
  };
  // Prints the size on failure, as the text itself runs to hundreds of thousands of characters.
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html.size();
  EXPECT_EQ(trim("\u3000" + blanks + "x y\t" + blanks), "x y");
}
