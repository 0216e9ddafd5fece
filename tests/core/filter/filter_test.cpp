#include "core/filter/filter.hpp"

#include <gtest/gtest.h>

namespace {

using tidewell_core::filter::Action;
using tidewell_core::filter::Field;
using tidewell_core::filter::Matcher;

TEST(RuleWords, AreExactLowerCase) {
  for (const char* w : {"title", "content", "author", "feed", "tag"}) EXPECT_TRUE(Field::parse(w)) << w;
  for (const char* w : {"Title", "title ", "body", ""}) EXPECT_FALSE(Field::parse(w)) << w;
  for (const char* w : {"mark_read", "star", "mute_feed", "pin"}) EXPECT_TRUE(Action::parse(w)) << w;
  for (const char* w : {"Star", "delete", ""}) EXPECT_FALSE(Action::parse(w)) << w;
}

TEST(Matcher, AcceptsAndMatchesByType) {
  struct Case {
    const char *type, *pattern, *text;
    bool compiles, matches;
  } cases[] = {
      {"contains", " ", "a b", true, true},           {"contains", "", "anything", false, false},
      {"contains", "ÉCOLE", "une école", true, true},  // Unicode lower case on both sides
      {"keywords", " , ,", "x", false, false},        {"keywords", "rust , Go", "i like go", true, true},
      {"keywords", "rust,go", "python", true, false}, {"regex", "[unclosed", "x", false, false},
      {"regex", "^(?i)abc", "ABCdef", true, true},    {"regex", "\\p{Han}{2}", "一个汉字", true, true},
      {"fuzzy", "abc", "abc", false, false},
  };
  for (const auto& c : cases) {
    auto m = Matcher::compile(c.type, c.pattern);
    EXPECT_EQ(m.has_value(), c.compiles) << c.type << " " << c.pattern;
    if (m) {
      EXPECT_EQ(m->matches(c.text), c.matches) << c.type << " " << c.pattern;
    }
  }
}

TEST(Matcher, CatastrophicExpressionGivesUpAsNoMatch) {
  auto m = Matcher::compile("regex", "(a+)+$");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->matches(std::string(40, 'a') + "!"));
  EXPECT_TRUE(m->matches("aaa"));
}

}  // namespace
