// Filter rules: storage, and running them over newly stored articles.
#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

// Higher priority comes first and the lower id wins a tie, so rules reach compile_rules in a
// stable order. Disabled rules are listed too.
Result<std::vector<filter::RuleRow>> Store::list_rules() const {
  return read<std::vector<filter::RuleRow>>([](Connection& c) {
    return rows::all<filter::RuleRow>(c, "SELECT * FROM rules ORDER BY priority DESC, id ASC");
  });
}

// Field, matcher and action are each parsed before the insert, so a rule that fails any check is
// refused with invalid_rule and no row is written. The insert doesn't name the enabled column,
// which therefore takes its default from the schema.
Result<filter::RuleRow> Store::add_rule(const std::string& field, const std::string& match_type,
                                        const std::string& pattern, const std::string& action, int64_t priority) const {
  if (!filter::Field::parse(field)) return platform::unexpected(Error::invalid_rule("未知字段: " + field));
  if (!filter::Matcher::compile(match_type, pattern))
    return platform::unexpected(Error::invalid_rule("匹配表达式无效: " + pattern));
  if (!filter::Action::parse(action)) return platform::unexpected(Error::invalid_rule("未知动作: " + action));
  return rows::first(write_one<std::vector<filter::RuleRow>>([&](Connection& c) {
    return rows::all<filter::RuleRow>(
        c,
        "INSERT INTO rules (field, match_type, pattern, action, priority, created_at) VALUES (?, ?, ?, ?, ?, ?) "
        "RETURNING *",
        field, match_type, pattern, action, priority, now_ts());
  }));
}

// An id that no rule has updates nothing and still succeeds, because rows::run drops the row
// count.
Result<void> Store::set_rule_enabled(int64_t id, bool enabled) const {
  return rows::run(*this, "UPDATE rules SET enabled = ? WHERE id = ?", enabled, id);
}

Result<void> Store::delete_rule(int64_t id) const { return rows::run(*this, "DELETE FROM rules WHERE id = ?", id); }

// Works in two phases: matching runs on plain reads, then one write applies the planned actions,
// so other writers don't wait while patterns are tested. With ids 5, 6 and 7, where 6 no longer
// exists and 7 matches nothing, the answer is 1 even if 5 gets two actions.
Result<int64_t> Store::apply_rules_for_articles(const std::vector<int64_t>& ids) const {
  QM_TRY(auto rows, list_rules());
  auto rules = filter::compile_rules(rows);
  if (rules.empty() || ids.empty()) return int64_t{0};

  // The feed id is kept beside the article id because MuteFeed changes the feed's row, not the
  // article's.
  struct Planned {
    int64_t article_id, feed_id;
    std::vector<filter::Action> actions;
  };
  std::vector<Planned> planned;
  for (int64_t id : ids) {
    std::optional<int64_t> feed_id;
    filter::ArticleFields fields;
    QM_CHECK(read<void>([&](Connection& c) {
      return c.query(
          "SELECT a.feed_id, a.title, a.content_text, a.author, COALESCE(f.title, ''), COALESCE(a.ai_tag, '') "
          "FROM articles a LEFT JOIN feeds f ON f.id = a.feed_id WHERE a.id = ?",
          [&](Row& r) {
            // Stays empty when the query finds no row, which is how a missing article is
            // recognised below.
            feed_id = r.integer(0);
            // Filled by position, so the SELECT's columns must keep the order of the members of
            // ArticleFields.
            fields = {r.text(1), r.text(2), r.text(3), r.text(4), r.text(5)};
          },
          id);
    }));
    if (!feed_id) continue;
    auto actions = filter::plan(rules, fields);
    if (!actions.empty()) planned.push_back({id, *feed_id, std::move(actions)});
  }
  if (planned.empty()) return int64_t{0};

  // All actions share one transaction, and the first error ends the loop and fails the whole call.
  QM_CHECK(write<void>([&](Connection& c) -> SqlResult<void> {
    for (const auto& p : planned) {
      for (const auto& action : p.actions) {
        SqlResult<int64_t> done = 0;
        switch (action.kind) {
          // A rule's read leaves last_read_at alone: filtered articles stay out of the recently read view.
          case filter::Action::MarkRead:
            done = c.execute("UPDATE articles SET read = 1 WHERE id = ?", p.article_id);
            // Queued in the same transaction as the update, so an account article's new state and
            // its pending upload are stored together.
            if (done) QM_CHECK(queue_state(c, {p.article_id}, "read", true));
            break;
          case filter::Action::Star:
            done = c.execute("UPDATE articles SET starred = 1 WHERE id = ?", p.article_id);
            if (done) QM_CHECK(queue_state(c, {p.article_id}, "starred", true));
            break;
          // One matching article mutes its whole feed.
          case filter::Action::MuteFeed:
            done = c.execute("UPDATE feeds SET muted = 1 WHERE id = ?", p.feed_id);
            break;
          case filter::Action::Pin:
            done = c.execute("UPDATE articles SET pinned = 1 WHERE id = ?", p.article_id);
            break;
        }
        if (!done) return platform::unexpected(done.error());
      }
    }
    return {};
  }));
  // Counts planned articles, not changed rows: an article that was already read still counts.
  return static_cast<int64_t>(planned.size());
}

}  // namespace tidewell_core::store
