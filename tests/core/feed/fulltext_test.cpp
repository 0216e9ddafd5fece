#include <gtest/gtest.h>

#include <string>

#include "core/feed/fulltext/extract.hpp"

namespace tidewell_core::feed::fulltext {
namespace {

std::string page(const std::string& title, const std::string& article_paragraphs, const std::string& furniture_link) {
  std::string html = "<!DOCTYPE html><html><head><title>" + title + "</title><meta property=\"og:title\" content=\"" +
                     title +
                     "\"></head><body><div class=\"header\"><a href=\"/\">Home</a> <a href=\"/news\">News</a></div>"
                     "<nav><ul><li><a href=\"/a\">" +
                     furniture_link +
                     "</a></li></ul></nav>"
                     "<div class=\"main-content\"><h1>" +
                     title + "</h1>";
  html += article_paragraphs;
  html +=
      "<div class=\"share\"><a href=\"/s\">Share this</a></div></div>"
      "<div class=\"sidebar\"><ul>";
  for (int i = 0; i < 8; ++i)
    html += "<li><a href=\"/r" + std::to_string(i) + "\">" + furniture_link + " " + std::to_string(i) + "</a></li>";
  html +=
      "</ul></div><div id=\"comments\"><p>First comment, nice, great, agreed.</p></div>"
      "<footer>Copyright, all rights reserved.</footer><script>track()</script></body></html>";
  return html;
}

TEST(Fulltext, FindsTheEnglishArticle) {
  std::string paragraphs;
  for (int i = 0; i < 5; ++i) {
    paragraphs += "<p>Paragraph " + std::to_string(i) +
                  " of the story, with enough words, commas, and clauses to read as prose rather than as a menu."
                  " <img src=\"/img" +
                  std::to_string(i) + ".jpg\"></p>";
  }
  auto result =
      extract_article(page("A storm at sea", paragraphs, "Unrelated story"), "https://news.example/2024/storm");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->title, "A storm at sea");
  for (int i = 0; i < 5; ++i) EXPECT_NE(result->text.find("Paragraph " + std::to_string(i)), std::string::npos);
  EXPECT_EQ(result->text.find("Unrelated story"), std::string::npos);
  EXPECT_EQ(result->text.find("First comment"), std::string::npos);
  EXPECT_EQ(result->text.find("Copyright"), std::string::npos);
  EXPECT_EQ(result->text.find("track()"), std::string::npos);
  // Cleaned against the page address.
  EXPECT_NE(result->html.find("src=\"https://news.example/img0.jpg\""), std::string::npos);
}

TEST(Fulltext, FindsTheChineseArticle) {
  // Chinese prose has no spaces and few Latin commas; it must still outweigh the link lists.
  std::string paragraphs;
  for (int i = 0; i < 4; ++i) {
    paragraphs +=
        "<p>第" + std::to_string(i) + "段：今天下午，城市的东边下了一场大雨，街道上的行人纷纷躲进商店，等待雨停。</p>";
  }
  auto result = extract_article(page("大雨", paragraphs, "无关新闻标题"), "https://news.example/zh/1");
  ASSERT_TRUE(result);
  for (int i = 0; i < 4; ++i) EXPECT_NE(result->text.find("第" + std::to_string(i) + "段"), std::string::npos);
  EXPECT_EQ(result->text.find("无关新闻标题"), std::string::npos);
}

TEST(Fulltext, EmptyPageGivesNothing) {
  EXPECT_FALSE(extract_article("<html><body><script>x</script></body></html>", "https://e.example/"));
  EXPECT_FALSE(extract_article("", "https://e.example/"));
}

}  // namespace
}  // namespace tidewell_core::feed::fulltext
