#include <gtest/gtest.h>

#include <string>

#include "core/feed/fulltext/extract.hpp"
#include "core/feed/fulltext/fetch.hpp"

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

// The players a refresh appends for enclosures are carried into the full text; a feed's own markup that only
// looks like their opening is not, however much of it there is.
TEST(Fulltext, FindsOnlyThePlayersARefreshAppended) {
  const std::string audio = "<audio controls src=\"https://cdn.example/a.mp3?x=1&amp;y=2\"></audio>";
  const std::string video = "<video controls src=\"https://cdn.example/v.mp4\"></video>";
  std::string openings;
  for (int i = 0; i < 20'000; ++i) openings += "<audio controls src=\"";
  struct Case {
    const char* what;
    std::string html;
    std::vector<std::string> players;
  } cases[] = {
      {"both kinds", "<p>x</p>" + audio + video, {audio, video}},
      {"another attribute", "<audio controls src=\"a.mp3\" preload></audio>" + audio, {audio}},
      {"never closed", "<p>x</p><audio controls src=\"a.mp3\">", {}},
      {"openings before one player", openings + "https://cdn.example/a.mp3?x=1&amp;y=2\"></audio>", {audio}},
  };
  for (const auto& c : cases) EXPECT_EQ(appended_players(c.html), c.players) << c.what;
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

// Sentences of plain prose, each a little different so that every paragraph is its own text.
std::string prose(int n) {
  return "Sentence " + std::to_string(n) +
         " of the story tells how the harbour was rebuilt after the winter storms and what it cost the town "
         "council over the following years.";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Stories cut into boxes that each hold little, next to one box that holds more: the whole story must win,
// not the box beside it.
TEST(Fulltext, StoryCutIntoBoxesBeatsTheBoxBesideIt) {
  const std::string note =
      "<div class=\"callout\"><p>Correction, 4 May: an earlier version gave the wrong year, the wrong name, "
      "the wrong cost, and the wrong town, which we regret, and apologise for, here, again, once more.</p></div>";
  struct Case {
    const char* name;
    std::string before;  // inside the story's box, before its parts
    std::string beside;  // in the column beside the story
    bool whole_page;     // the page wrapper holds little but the story, so taking it is no fault
  };
  const Case cases[] = {
      {"short boxed note", note, "", true},
      {"headline and byline block",
       "<div class=\"intro\"><h1>Harbour rebuilt</h1><p>By Ana Silva, Maria Costa, and Rui Lopes, in Lisbon, "
       "Portugal, for the weekend edition, with photographs, maps, and figures, 3 March, 2024</p></div>",
       "", true},
      {"short boxed note in the side column", "", note, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string html =
        "<html><body><div class=\"site\"><div class=\"top\"><p>Harbour Weekly, news of the coast, since 1901, "
        "every week, by post.</p></div><div class=\"col\"><div class=\"holder\">" +
        c.before;
    // Each part sits three boxes deep, so its paragraphs give the story's box little of their score.
    for (int i = 0; i < 8; ++i) {
      html += "<div class=\"step\"><div class=\"step-inner\"><div class=\"para\"><span><p>" + prose(i) +
              "</p></span></div></div></div>";
    }
    html += "</div></div><div class=\"rail\">" + c.beside + "</div></div></body></html>";
    auto result = extract_article(html, "https://news.example/harbour");
    ASSERT_TRUE(result);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(has(result->text, "Sentence " + std::to_string(i) + " ")) << i;
    if (!c.whole_page) {
      EXPECT_FALSE(has(result->text, "Harbour Weekly")) << result->text;
    }
  }
}

// A story of article length stays the article, even where a discussion below it holds far more prose.
TEST(Fulltext, LongStoryStandsBesideALongerDiscussion) {
  std::string html = "<html><body><div class=\"wrap\"><div class=\"col\"><div class=\"holder\">";
  for (int i = 0; i < 6; ++i) html += "<p>" + prose(i) + " " + prose(i) + "</p>";
  html += "</div></div><div class=\"below\"><div class=\"thread\"><div class=\"list\">";
  for (int i = 0; i < 80; ++i) {
    html += "<div class=\"reply\"><div class=\"reply-in\"><div class=\"said\"><p>Reply " + std::to_string(i) +
            ": the old wall stood for a century and the new one will not last half as long.</p></div></div></div>";
  }
  html += "</div></div></div></div></body></html>";
  auto result = extract_article(html, "https://news.example/harbour");
  ASSERT_TRUE(result);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(has(result->text, "Sentence " + std::to_string(i) + " ")) << i;
  EXPECT_FALSE(has(result->text, "Reply 0:"));
}

// Sections made alike by one template each hold a part of the story, the first far the longest.
TEST(Fulltext, KeepsEveryPartOfAStoryInSections) {
  std::string html = "<html><body><main><div>";
  int n = 0;
  for (int part : {12, 2, 1, 2}) {
    html += "<section class=\"s-part x1\"><div class=\"inner\">";
    for (int i = 0; i < part; ++i) html += "<p>" + prose(n++) + "</p>";
    html += "</div></section>";
  }
  html += "</div></main><div class=\"rail\"><p>Other stories, more news, weather, sport, and puzzles.</p></div>";
  html += "</body></html>";
  auto result = extract_article(html, "https://news.example/harbour");
  ASSERT_TRUE(result);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(has(result->text, "Sentence " + std::to_string(i) + " ")) << i;
  EXPECT_FALSE(has(result->text, "Other stories"));
}

// A story written as lists of notes, with a few links in each, outweighs the reader comments below it, and
// the lists inside a story stay.
TEST(Fulltext, StoryWrittenAsListsIsTheArticle) {
  std::string html = "<html><body><div class=\"single\"><div class=\"writeup\"><p>Highlights of the week</p>";
  int n = 0;
  for (int list = 0; list < 6; ++list) {
    html += "<h3>Team " + std::to_string(list) + "</h3><ul>";
    for (int i = 0; i < 3; ++i, ++n) {
      html += "<li>Item " + std::to_string(n) + ": we landed <a href=\"/bug/" + std::to_string(n) +
              "\">a fix for the slow start</a>, which makes the first window open sooner on older laptops</li>";
    }
    // A screenshot with its caption inside an item, as blog editors make them.
    html += "<li><a href=\"/bug/s" + std::to_string(list) +
            "\">The start window</a><div class=\"figure\"><img src=\"/shot" + std::to_string(list) +
            ".png\"><p>The new start window, as shown on an older laptop</p></div></li></ul>";
  }
  html +=
      "<ul><li><a href=\"/b/1\">Bug 1 – crash on exit</a></li><li><a href=\"/b/2\">Bug 2 – blank tab</a></li>"
      "</ul></div></div><section id=\"comments\"><ol><li><blockquote><p>";
  for (int i = 0; i < 8; ++i) html += "A reader writes, at length, that this is good, and asks, again, for more. ";
  html += "</p></blockquote></li></ol></section></body></html>";
  auto result = extract_article(html, "https://blog.example/week");
  ASSERT_TRUE(result);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(has(result->text, "Item " + std::to_string(i) + ":")) << i;
  EXPECT_TRUE(has(result->text, "Bug 2 – blank tab"));
  EXPECT_FALSE(has(result->text, "A reader writes"));
}

// A story mostly made of one long list keeps what stands around the list: its opening, headings and close.
TEST(Fulltext, LongListKeepsTheStoryAroundIt) {
  std::string html =
      "<html><body><div class=\"site\"><div class=\"holder\"><p>Filing need not be painful, and a little order "
      "through the year makes the spring far easier.</p><h2>The tips themselves</h2><ul>";
  for (int i = 0; i < 10; ++i) {
    html += "<li>Tip " + std::to_string(i) +
            ": keep the receipts of every purchase, sort them by month, and total them before the return is "
            "due.</li>";
  }
  html += "</ul><h2>In the end</h2><p>With these habits the return takes an evening.</p></div></div></body></html>";
  auto result = extract_article(html, "https://tips.example/taxes");
  ASSERT_TRUE(result);
  for (const char* part : {"Filing need not", "The tips themselves", "Tip 0:", "Tip 9:", "In the end", "an evening"}) {
    EXPECT_TRUE(has(result->text, part)) << part;
  }
}

// Character references are read once: escaped markup stays text, and broken references lose no text around
// them.
TEST(Fulltext, EntitiesAreDecodedOnce) {
  std::string html =
      "<html><head><meta property=\"og:description\" content=\"&amp;#xg; &amp;#x1F62D; &amp;#xFFFFFFFF;\">"
      "<title>Fish &amp;amp; chips</title></head><body><div><p>Fish &amp; chips &lt;b&gt;not bold&lt;/b&gt; "
      "&amp;amp; more, &#x1F62D; &#128557; &eacute;t&eacute; &#xFFFFFFFF; &#x0; end of the text.</p></div>"
      "</body></html>";
  auto result = extract_article(html, "https://e.example/");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->title, "Fish &amp; chips");
  EXPECT_TRUE(has(result->text, "Fish & chips <b>not bold</b> &amp; more, \U0001F62D \U0001F62D \u00E9t\u00E9 "));
  EXPECT_TRUE(result->text.ends_with(" end of the text.")) << result->text;
  EXPECT_EQ(result->html.find("<b>"), std::string::npos);
  // The description is no article text; the body alone is.
  auto bare = extract_article(
      "<html><head><meta property=\"dc:description og:description\" content=\"&amp;#x1F62D; &amp;#x0;\"></head>"
      "<body>\n   Test\n</body></html>",
      "https://e.example/");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->text, "Test");
}

TEST(Fulltext, EmptyPageGivesNothing) {
  EXPECT_FALSE(extract_article("<html><body><script>x</script></body></html>", "https://e.example/"));
  EXPECT_FALSE(extract_article("", "https://e.example/"));
}

}  // namespace
}  // namespace tidewell_core::feed::fulltext
