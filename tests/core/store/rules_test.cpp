/*
 * Checks that rules are validated when added, applied to articles and listed in order. Rules go in
 * through the store, and their effect on articles and feeds is read with scalar, which folds
 * several flags into one number.
 */
#include <gtest/gtest.h>

#include "tests/core/store/library_fixture.hpp"

namespace library_test {
namespace {

using Rules = LibraryStore;

// The field is checked first, then the match, then the action: the first case is wrong in all
// three and reports the field, and the second reports the pattern although its action is unknown
// too.
TEST_F(Rules, AddRefusesTheFirstBadWord) {
  struct Case {
    const char *field, *type, *pattern, *action, *message;
  } cases[] = {
      {"Title", "fuzzy", "", "nope", "规则无效: 未知字段: Title"},
      {"title", "fuzzy", "p", "nope", "规则无效: 匹配表达式无效: p"},
      {"title", "contains", "", "star", "规则无效: 匹配表达式无效: "},
      {"title", "regex", "(", "star", "规则无效: 匹配表达式无效: ("},
      {"title", "contains", "x", "nope", "规则无效: 未知动作: nope"},
  };
  for (const auto& c : cases) {
    auto r = store->add_rule(c.field, c.type, c.pattern, c.action, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.message);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) + 1 FROM rules"), 1);
}

TEST_F(Rules, ApplyRunsEnabledRulesAndSkipsTheRest) {
  int64_t f = feed("https://a.example/feed");
  int64_t hit = article(f, "Breaking NEWS today", "body");
  int64_t miss = article(f, "weather", std::string(5000, 'a') + "!");
  ASSERT_TRUE(store->add_rule("title", "contains", "news", "star", 5));
  ASSERT_TRUE(store->add_rule("title", "keywords", "x, breaking", "mark_read", 1));
  ASSERT_TRUE(store->add_rule("content", "regex", "(a+)+$", "pin", 0));  // gives up on the long text
  auto off = store->add_rule("title", "contains", "today", "mute_feed", 9);
  ASSERT_TRUE(off);
  ASSERT_TRUE(store->set_rule_enabled(off->id, false));

  auto applied = store->apply_rules_for_articles({hit, miss, 99999});
  ASSERT_TRUE(applied) << applied.error().display();
  // Two rules match hit, yet it counts once, and the id 99999, which belongs to no article, is
  // passed over.
  EXPECT_EQ(*applied, 1);
  // Starred gives 10, read 1 and pinned 0, so 11 means that the first two rules acted and the
  // regex did not.
  EXPECT_EQ(scalar("SELECT starred * 10 + read + 100 * pinned FROM articles WHERE id = " + std::to_string(hit)), 11);
  // A rule's read keeps the article out of the recently read view.
  EXPECT_EQ(scalar("SELECT last_read_at IS NULL FROM articles WHERE id = " + std::to_string(hit)), 1);
  EXPECT_EQ(scalar("SELECT 1 + starred + read + pinned FROM articles WHERE id = " + std::to_string(miss)), 1);
  EXPECT_EQ(scalar("SELECT 1 + muted FROM feeds WHERE id = " + std::to_string(f)), 1);
}

TEST_F(Rules, ListedByPriorityThenAge) {
  // Added first but listed last, since 0 ranks above -5; between the two rules at 0, the older one
  // leads.
  auto low = store->add_rule("title", "contains", "a", "star", -5);
  auto first = store->add_rule("title", "contains", "b", "star", 0);
  auto second = store->add_rule("title", "contains", "c", "star", 0);
  auto rows = store->list_rules();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, first->id);
  EXPECT_EQ((*rows)[1].id, second->id);
  EXPECT_EQ((*rows)[2].id, low->id);
}

}  // namespace
}  // namespace library_test
