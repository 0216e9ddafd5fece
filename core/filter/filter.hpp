#pragma once
// Filter rules: the words a rule is made of, and deciding which actions a rule set takes on one article.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/row.hpp"

namespace platform::regex {
class Regex;
}

namespace tidewell_core::filter {

struct Field {
  enum Kind { Title, Content, Author, Feed, Tag };
  Kind kind;
  // Exactly "title", "content", "author", "feed" or "tag".
  static std::optional<Field> parse(std::string_view word);
};

struct Action {
  enum Kind { MarkRead, Star, MuteFeed, Pin };
  Kind kind;
  // Exactly "mark_read", "star", "mute_feed" or "pin".
  static std::optional<Action> parse(std::string_view word);
  bool operator==(const Action& other) const { return kind == other.kind; }
};

class Matcher {
 public:
  // "contains" (a non-empty text), "keywords" (comma-separated, at least one non-blank) or "regex".
  static std::optional<Matcher> compile(std::string_view match_type, std::string_view pattern);
  // "contains" and "keywords" compare Unicode lower case; a regular expression searches the text as written and
  // counts as no match when it runs out of its matching budget.
  bool matches(std::string_view text) const;
  // The same for text already in lower case, which the caller computes once per article.
  bool matches(std::string_view text, std::string_view lowered) const;

 private:
  enum Kind { Contains, Keywords, Regex };
  Kind kind_ = Contains;
  std::vector<std::string> needles_;  // lower case
  std::shared_ptr<const platform::regex::Regex> regex_;
};

struct RuleRow {
  int64_t id = 0;
  std::string field, match_type, pattern, action;
  bool enabled = false;
  int64_t priority = 0;
  int64_t created_at = 0;
};

struct Rule {
  int64_t id = 0;
  Field field;
  Matcher matcher;
  Action action;
};

// The enabled rows that parse, in the order given (priority first).
std::vector<Rule> compile_rules(const std::vector<RuleRow>& rows);

// The texts a rule can look at.
struct ArticleFields {
  std::string title, content, author, feed, tag;
};

// The distinct actions of the matching rules, in rule order.
std::vector<Action> plan(const std::vector<Rule>& rules, const ArticleFields& article);

void to_json(platform::json::Json& out, const RuleRow& row);

}  // namespace tidewell_core::filter

namespace tidewell_core::models {
template <>
inline constexpr auto fields<filter::RuleRow> = std::tuple{field("id", &filter::RuleRow::id),
                                                           field("field", &filter::RuleRow::field),
                                                           field("match_type", &filter::RuleRow::match_type),
                                                           field("pattern", &filter::RuleRow::pattern),
                                                           field("action", &filter::RuleRow::action),
                                                           field("enabled", &filter::RuleRow::enabled),
                                                           field("priority", &filter::RuleRow::priority),
                                                           field("created_at", &filter::RuleRow::created_at)};
}  // namespace tidewell_core::models
