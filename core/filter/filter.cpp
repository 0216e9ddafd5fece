/*
 * Turns stored rule rows into typed rules and runs them against one article. compile_rules parses
 * the field, matcher and action of a row and keeps the row when all three parse; plan walks the
 * result in order and collects the actions to take. Needles are lower-cased when a matcher is
 * compiled and article text when it is matched, so a plain substring search ignores case.
 */
#include "core/filter/filter.hpp"

#include <array>

#include "core/text/unicode.hpp"
#include "platform/regex/regex.hpp"

namespace tidewell_core::filter {

std::optional<Field> Field::parse(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Kind>, 5> words{
      {{"title", Title}, {"content", Content}, {"author", Author}, {"feed", Feed}, {"tag", Tag}}};
  for (const auto& [w, kind] : words)
    if (word == w) return Field{kind};
  return std::nullopt;
}

std::optional<Action> Action::parse(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Kind>, 4> words{
      {{"mark_read", MarkRead}, {"star", Star}, {"mute_feed", MuteFeed}, {"pin", Pin}}};
  for (const auto& [w, kind] : words)
    if (word == w) return Action{kind};
  return std::nullopt;
}

std::optional<Matcher> Matcher::compile(std::string_view match_type, std::string_view pattern) {
  Matcher m;
  if (match_type == "contains") {
    // An empty needle is found in every text, so such a rule would hit each article.
    if (pattern.empty()) return std::nullopt;
    m.kind_ = Contains;
    m.needles_.push_back(text::lower(pattern));
    return m;
  }
  if (match_type == "keywords") {
    m.kind_ = Keywords;
    size_t start = 0;
    // The pattern "a, ,B" leaves the needles "a" and "b". The last piece sets start to size + 1,
    // which ends the loop.
    while (start <= pattern.size()) {
      size_t comma = pattern.find(',', start);
      if (comma == std::string_view::npos) comma = pattern.size();
      auto piece = text::trim(pattern.substr(start, comma - start));
      if (!piece.empty()) m.needles_.push_back(text::lower(piece));
      start = comma + 1;
    }
    if (m.needles_.empty()) return std::nullopt;
    return m;
  }
  if (match_type == "regex") {
    auto compiled = platform::regex::Regex::compile(pattern);
    if (!compiled) return std::nullopt;
    m.kind_ = Regex;
    // Shared, so copies of a matcher use one compiled expression. A shared_ptr also lets the
    // header get by with a forward declaration of Regex.
    m.regex_ = std::make_shared<const platform::regex::Regex>(std::move(*compiled));
    return m;
  }
  return std::nullopt;
}

bool Matcher::matches(std::string_view text, std::string_view lowered) const {
  if (kind_ == Regex) return regex_->find(text).has_value();
  // One needle is enough, and it may sit inside a longer word: "cat" hits "concatenate".
  for (const auto& needle : needles_)
    if (lowered.find(needle) != std::string_view::npos) return true;
  return false;
}

bool Matcher::matches(std::string_view text) const {
  if (kind_ == Regex) return regex_->find(text).has_value();
  return matches(text, text::lower(text));
}

std::vector<Rule> compile_rules(const std::vector<RuleRow>& rows) {
  std::vector<Rule> rules;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    auto field = Field::parse(row.field);
    auto matcher = Matcher::compile(row.match_type, row.pattern);
    auto action = Action::parse(row.action);
    // A row with one unknown word or a bad pattern is dropped without an error; the others keep
    // their order.
    if (field && matcher && action) rules.push_back(Rule{row.id, *field, std::move(*matcher), *action});
  }
  return rules;
}

std::vector<Action> plan(const std::vector<Rule>& rules, const ArticleFields& article) {
  // Indexed by Field::Kind, so the two orders must agree: Tag is 4 and texts[4] is the tag.
  const std::string* texts[] = {&article.title, &article.content, &article.author, &article.feed, &article.tag};
  // Lower case of each field, made on first use: the content can be long and most rules look at the title.
  std::array<std::optional<std::string>, 5> lowered;
  std::vector<Action> actions;
  for (const auto& rule : rules) {
    bool known = false;
    // A rule whose action is already planned is skipped before its text is searched, which also
    // keeps the result free of duplicates.
    for (const auto& a : actions) known = known || a == rule.action;
    if (known) continue;
    int f = rule.field.kind;
    if (!lowered[f]) lowered[f] = text::lower(*texts[f]);
    if (rule.matcher.matches(*texts[f], *lowered[f])) actions.push_back(rule.action);
  }
  return actions;
}

void to_json(platform::json::Json& out, const RuleRow& row) {
  out = platform::json::Json::object();
  models::write_fields(out, row);
}

}  // namespace tidewell_core::filter
