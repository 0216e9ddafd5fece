#include "core/ebook/txt.hpp"

#include <gtest/gtest.h>

using namespace tidewell_core::ebook;

namespace {

std::vector<std::string> titles(const ParsedBook& book) {
  std::vector<std::string> out;
  for (const auto& c : book.chapters) out.push_back(c.title);
  return out;
}

std::string lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n\r\n";
  return s;
}

std::string utf16le_with_bom(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

TEST(TxtReader, CutsAtHeadingsOrIntoParts) {
  struct Case {
    std::string text;
    std::vector<std::string> titles;
  };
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

  auto book = txt::parse("前言\n第一章 出发\n路上\n第二章 归来\na < b & c\n");
  ASSERT_EQ(book.chapters.size(), 3u);
  EXPECT_EQ(book.chapters[1].html, "<p>第一章 出发</p>\n<p>路上</p>");
  EXPECT_EQ(book.chapters[2].html, "<p>第二章 归来</p>\n<p>a &lt; b &amp; c</p>");
  EXPECT_EQ(book.chapters[2].text, "第二章 归来\na < b & c");
  EXPECT_EQ(txt::parse(lines(601)).chapters[2].text, "line 601");
}

TEST(TxtReader, HeadingRule) {
  struct Case {
    std::string line;
    bool heading;
  };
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

TEST(TxtReader, ByteOrderMarksDecide) {
  auto utf8 = txt::parse("\xEF\xBB\xBF第一章 起\n正文\n第二章 终\n完\n");
  auto utf16 = txt::parse(utf16le_with_bom(u"第一章 起\n正文\n第二章 终\n完\n"));
  ASSERT_EQ(utf8.chapters.size(), 2u);
  EXPECT_EQ(titles(utf8), titles(utf16));
  EXPECT_EQ(utf8.chapters[0].text, utf16.chapters[0].text);
  EXPECT_EQ(utf8.chapters[0].title, "第一章 起");
}
