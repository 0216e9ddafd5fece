#include <gtest/gtest.h>

#include "tests/core/store/library_fixture.hpp"

namespace library_test {
namespace {

using tidewell_core::models::ArticleScope;
using tidewell_core::models::SearchHit;

class Search : public LibraryStore {
 protected:
  std::vector<SearchHit> search(const std::string& query, ArticleScope scope = {}) {
    auto hits = store->search_fts(query, scope, 100);
    EXPECT_TRUE(hits) << hits.error().display();
    return hits ? *hits : std::vector<SearchHit>{};
  }
  std::vector<std::string> titles(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& h : search(query)) out.push_back(h.title);
    return out;
  }
};

TEST_F(Search, FindsByWordsLiterallyAndRequiresShortWords) {
  int64_t f = feed("https://a.example/feed");
  article(f, "quantum", "今天我们讨论量子计算的未来发展");
  article(f, "hello only", "hello there");
  article(f, "hello zz", "hello and zz together");
  article(f, "quotes", "she said \"yes OR no\" loudly");
  article(f, "percent", "growth of 100% a*b");
  article(f, "chinese pair", "这是关于猫咪的文章");
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  } cases[] = {
      {"量子计算", {"quantum"}},      // inside a sentence without spaces
      {"猫咪", {"chinese pair"}},     // two characters: substring path
      {"hello zz", {"hello zz"}},     // the short word is required beside the long one
      {"\"yes OR no\"", {"quotes"}},  // quotes and OR are text
      {"100%", {"percent"}},
      {"a*b", {"percent"}},
      {"1%", {}},                       // % is literal in the substring path too
      {"HELLO THERE", {"hello only"}},  // letter case ignored
      {"zz yy", {}},                    // only short words: the index matches none
      {" \t\u3000 ", {}},
      {std::string("hello\0zz", 8), {"hello zz"}},  // a NUL fails nothing; it parts words
  };
  for (const auto& c : cases) {
    auto got = titles(c.query);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.query;
  }
}

TEST_F(Search, SnippetsMarkOverlappingMatchesOnce) {
  int64_t f = feed("https://a.example/feed");
  article(f, "banana", "a banana split");
  article(f, "laugh", "他说哈哈哈哈然后走了");
  auto banana = search("ana");
  ASSERT_EQ(banana.size(), 1u);
  EXPECT_EQ(banana[0].snippet, "a b<mark>anana</mark> split");
  auto laugh = search("哈哈哈");
  ASSERT_EQ(laugh.size(), 1u);
  EXPECT_EQ(laugh[0].snippet, "他说<mark>哈哈哈哈</mark>然后走了");
}

// One or two characters go by a substring scan, and their matches are marked like those of the index: in any
// letter case, and with the short words beside a long one.
TEST_F(Search, SnippetsMarkShortMatchesToo) {
  int64_t f = feed("https://a.example/feed");
  article(f, "cats", "这是关于猫咪的文章，猫咪很可爱");
  article(f, "ai", "Ai and the ai models");
  article(f, "title only", "nothing here");
  article(f, "markup", "a <mark>quay</mark> & <b>x</b>");
  struct Case {
    std::string query, snippet;
  } cases[] = {
      {"猫咪", "这是关于<mark>猫咪</mark>的文章，<mark>猫咪</mark>很可爱"},
      {"猫", "这是关于<mark>猫</mark>咪的文章，<mark>猫</mark>咪很可爱"},
      {"ai", "<mark>Ai</mark> and the <mark>ai</mark> models"},
      {"ai models", "<mark>Ai</mark> and the <mark>ai</mark> <mark>models</mark>"},
      {"on", "nothing here"},
      // The text's own markup is written as entities: only the marking of a match is markup.
      {"quay", "a &lt;mark&gt;<mark>quay</mark>&lt;/mark&gt; &amp; &lt;b&gt;x&lt;/b&gt;"},
      {"b>", "…ark&gt; &amp; &lt;<mark>b&gt;</mark>x&lt;/<mark>b&gt;</mark>"},
  };
  for (const auto& c : cases) {
    auto hits = search(c.query);
    ASSERT_EQ(hits.size(), 1u) << c.query;
    EXPECT_EQ(hits[0].snippet, c.snippet) << c.query;
  }
}

TEST_F(Search, SnippetIsCutAroundTheFirstMatch) {
  int64_t f = feed("https://a.example/feed");
  std::string before(100, 'x'), after(100, 'y');
  article(f, "long", before + " needle " + after);
  auto hits = search("needle");
  ASSERT_EQ(hits.size(), 1u);
  const std::string& s = hits[0].snippet;
  EXPECT_EQ(s.rfind("…", 0), 0u);
  EXPECT_NE(s.find("<mark>needle</mark>"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 3), "…");
  EXPECT_LT(s.size(), 80u);
}

TEST_F(Search, StaysInsideTheScopeAndOutOfBooks) {
  int64_t a = feed("https://a.example/feed"), b = feed("https://b.example/feed");
  int64_t book = feed("ebook://shelf/1");
  article(a, "in a", "common words here");
  article(b, "in b", "common words here");
  article(book, "chapter", "common words here");
  ArticleScope only_b;
  only_b.feed_id = b;
  ArticleScope in_book;
  in_book.feed_id = book;
  EXPECT_EQ(search("common").size(), 2u);
  ASSERT_EQ(search("common", only_b).size(), 1u);
  EXPECT_EQ(search("common", only_b)[0].title, "in b");
  ASSERT_EQ(search("common", in_book).size(), 1u);
  EXPECT_EQ(search("common", in_book)[0].title, "chapter");
}

}  // namespace
}  // namespace library_test
