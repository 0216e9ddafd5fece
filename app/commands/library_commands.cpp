// The reading library's commands: feeds, folders, lists, search, states, marks, digests, tags and rules.
#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/commands/article_view.hpp"
#include "app/schemes.hpp"
#include "app/shell.hpp"
#include "core/accounts/engine.hpp"
#include "core/ebook/import.hpp"
#include "core/feed/subscriptions.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_app_lib {
namespace {

using tidewell_core::Result;
using tidewell_core::models::ArticleScope;
using tidewell_core::models::NewMark;
using Opt = std::optional<int64_t>;

// Shared by both search commands. The page cannot ask for more, as neither command takes a limit.
constexpr int64_t search_limit = 100;

// Gives the read and star commands their error text through article_error, the same wording
// fetch_fulltext uses, instead of the general conversion of the other commands.
platform::Expected<void, std::string> state_reply(const Result<void>& done) {
  if (!done) return platform::unexpected(commands::article_error(done.error()));
  return {};
}

// The names in braces match the handler's parameters by position, after app and, where taken,
// shell. Reordering one list without the other would hand values to the wrong parameters.
void register_feeds(CommandTable& commands) {
  commands.add("list_feeds", {}, [](AppState& app) { return app.store.list_feeds(); });
  commands.add("add_feed", {"url", "folderId", "parseMode"},
               [](AppState& app, std::string url, Opt folder_id,
                  std::optional<std::string> parse_mode) -> Result<tidewell_core::models::Feed> {
                 QM_TRY(auto feed, tidewell_core::feed::add_subscription(app.store, url, folder_id));
                 // Without a parse mode the feed is returned as add_subscription gave it, and no
                 // second write takes place.
                 if (parse_mode) {
                   QM_CHECK(app.store.set_feed_parse_mode(feed.id, *parse_mode));
                   // The feed in hand was obtained before the mode was written, so its field is
                   // set by hand. Otherwise the page would receive the old mode.
                   feed.parse_mode = *parse_mode;
                 }
                 return feed;
               });
  commands.add("set_feed_parse_mode", {"feedId", "mode"},
               [](AppState& app, int64_t id, std::string mode) { return app.store.set_feed_parse_mode(id, mode); });
  commands.add("set_feed_pinned", {"feedId", "pinned"},
               [](AppState& app, int64_t id, bool on) { return app.store.set_feed_pinned(id, on); });
  commands.add("set_feed_muted", {"feedId", "muted"},
               [](AppState& app, int64_t id, bool on) { return app.store.set_feed_muted(id, on); });
  commands.add("set_feed_favorite", {"feedId", "favorite"},
               [](AppState& app, int64_t id, bool on) { return app.store.set_feed_favorite(id, on); });
  commands.add("set_feed_media_proxy", {"feedId", "on"},
               [](AppState& app, int64_t id, bool on) { return app.store.set_feed_media_proxy(id, on); });
  // The mode is optional and a missing one is passed on as such, which is distinct from an empty
  // string. Keep the parameter an optional so that the store can tell them apart.
  commands.add("set_feed_image_preview", {"feedId", "mode"},
               [](AppState& app, int64_t id, std::optional<std::string> mode) {
                 return app.store.set_feed_image_preview(id, mode);
               });
  commands.add("set_feed_interval", {"feedId", "secs"},
               [](AppState& app, int64_t id, int64_t secs) { return app.store.set_feed_interval(id, secs); });
  // A null folderId is allowed here and reaches the store as an empty optional, so a feed need not
  // have a folder.
  commands.add("set_feed_folder", {"feedId", "folderId"},
               [](AppState& app, int64_t id, Opt folder) { return app.store.set_feed_folder(id, folder); });
  // Takes the whole list of ids in one call; the position in the list carries the order.
  commands.add("set_feed_order", {"ids"},
               [](AppState& app, std::vector<int64_t> ids) { return app.store.set_feed_order(ids); });
  commands.add("remove_feed", {"feedId"}, [](AppState& app, Shell& shell, int64_t id) -> Result<void> {
    // Before the row goes: a book's files under the books directory; an account feed is unsubscribed on the
    // remote service, which may refuse (a Fever account always does) and then keeps the feed.
    QM_CHECK(app.store.require_mutable_feed(id));
    // A missing row is not an error at this point: feed is then empty, both special cases are
    // skipped and remove_feed decides the answer.
    QM_TRY(auto feed, app.store.get_feed(id));
    if (feed && feed->account_id) {
      // The result is held back so that the change can be announced first, on failure as well as
      // on success. This path returns without calling remove_feed here.
      auto unsubscribed = tidewell_core::accounts::unsubscribe_account(app.store, *feed->account_id, id);
      accounts_changed(shell);
      return unsubscribed;
    }
    if (feed && feed->url.rfind("ebook://", 0) == 0)
      if (auto books = books_directory(shell))
        tidewell_core::ebook::remove_book_files(app.store, *books, id, feed->url);
    return app.store.remove_feed(id);
  });
}

void register_folders(CommandTable& commands) {
  commands.add("list_folders", {}, [](AppState& app) { return app.store.list_folders(); });
  commands.add("create_folder", {"name"},
               [](AppState& app, std::string name) { return app.store.create_folder(name); });
  // Folder commands pass the store's result straight back, so any rule about names or unknown ids
  // is the store's to enforce.
  commands.add("rename_folder", {"id", "name"},
               [](AppState& app, int64_t id, std::string name) { return app.store.rename_folder(id, name); });
  commands.add("delete_folder", {"id"}, [](AppState& app, int64_t id) { return app.store.delete_folder(id); });
  commands.add("set_folder_pinned", {"id", "pinned"},
               [](AppState& app, int64_t id, bool pinned) { return app.store.set_folder_pinned(id, pinned); });
}

void register_articles(CommandTable& commands) {
  // Limit and offset are passed on as the page sent them; no bounds are applied here.
  commands.add("list_articles", {"scope", "limit", "offset"},
               [](AppState& app, ArticleScope scope, int64_t limit, int64_t offset) {
                 return app.store.list_articles(scope, limit, offset);
               });
  // An empty feed is passed on as an empty optional, not as id 0, so the store can tell a single
  // feed from no particular one.
  commands.add("count_unread_in_range", {"feedId", "sinceHours"},
               [](AppState& app, Opt feed, int64_t hours) { return app.store.count_unread_since(feed, hours); });
  commands.add("count_scope_unread", {"scope"},
               [](AppState& app, ArticleScope scope) { return app.store.count_scope_unread(scope); });
  commands.add("get_image_preview_default", {}, [](AppState& app) -> Result<std::string> {
    QM_TRY(auto mode, app.store.get_setting("image_preview"));
    // "header" stands in only when the setting was never stored. A failed read has already left
    // through QM_TRY and is reported as an error, not hidden behind the default.
    return mode.value_or("header");
  });
  commands.add("set_image_preview_default", {"mode"},
               [](AppState& app, std::string mode) { return app.store.set_setting("image_preview", mode); });
  // This search goes through search_fts and the next command through search_titles. Both take the
  // same scope and limit, so the page can switch between them with the same arguments.
  commands.add("search_articles", {"query", "scope"}, [](AppState& app, std::string query, ArticleScope scope) {
    return app.store.search_fts(query, scope, search_limit);
  });
  commands.add("search_titles", {"query", "scope"}, [](AppState& app, std::string query, ArticleScope scope) {
    return app.store.search_titles(query, scope, search_limit);
  });
  // Wrapped in state_reply, unlike the scope and feed commands below, because it acts on a single
  // article and its errors are worded for one.
  commands.add("set_read", {"articleId", "read"},
               [](AppState& app, int64_t id, bool read) { return state_reply(app.store.set_read(id, read)); });
  commands.add("set_starred", {"articleId", "starred"},
               [](AppState& app, int64_t id, bool starred) { return state_reply(app.store.set_starred(id, starred)); });
  commands.add("mark_scope_read", {"scope"},
               [](AppState& app, ArticleScope scope) { return app.store.mark_scope_read(scope); });
  commands.add("mark_feed_read", {"feedId"}, [](AppState& app, int64_t id) { return app.store.mark_feed_read(id); });
  commands.add("delete_tag", {"tag"}, [](AppState& app, std::string tag) { return app.store.delete_tag(tag); });
  commands.add("list_tag_counts", {}, [](AppState& app) { return app.store.tag_counts(); });
}

void register_marks_and_digests(CommandTable& commands) {
  commands.add("list_marks", {"articleId"}, [](AppState& app, int64_t id) { return app.store.list_marks(id); });
  commands.add("add_mark", {"mark"}, [](AppState& app, NewMark mark) { return app.store.add_mark(mark); });
  // Colour, style and note are sent together on each update, so a caller changing one of them must
  // send the other two with their present values.
  commands.add("update_mark", {"id", "color", "style", "note"},
               [](AppState& app, int64_t id, std::string color, std::string style, std::string note) {
                 return app.store.update_mark(id, color, style, note);
               });
  commands.add("delete_mark", {"id"}, [](AppState& app, int64_t id) { return app.store.delete_mark(id); });

  // `feedUrl` and `feedCreatedAt` name the feed the digest was written about, as it was when the writing began;
  // without them the feed is taken by its id alone.
  commands.add(
      "save_digest", {"feedId", "rangeHours", "content", "keepForever", "feedUrl", "feedCreatedAt"},
      [](AppState& app, Opt feed, int64_t hours, std::string content, bool keep, std::optional<std::string> url,
         Opt created_at) -> platform::Expected<tidewell_core::models::Digest, std::string> {
        auto stripped = tidewell_core::text::trim(content);
        // The test runs on the trimmed text, so a digest of nothing but blanks and newlines is
        // refused before the store is reached.
        if (stripped.empty()) return platform::unexpected(std::string("摘要内容为空，不保存"));
        std::optional<tidewell_core::store::FeedIdentity> began_with;
        // The identity is built only when all three parts are present. Feed 7 with its address but
        // no creation time gives no identity, and the feed is then taken by its id. The id alone
        // is not enough to notice that another feed has since taken it over.
        if (feed && url && created_at) began_with = tidewell_core::store::FeedIdentity{*feed, *url, *created_at};
        // The trimmed text is what gets saved, so leading and trailing blanks of the written
        // digest are lost.
        auto saved = app.store.save_digest(feed, began_with, hours, std::string(stripped), keep);
        // NotFound gets its own message and must be tested before the general failure below, which
        // would otherwise answer for it as well.
        if (!saved && saved.error().kind() == tidewell_core::error::Kind::NotFound)
          return platform::unexpected(std::string("订阅源不存在"));
        if (!saved) return platform::unexpected(tidewell_core::to_err(saved.error()));
        return std::move(*saved);
      });
  commands.add("list_digests", {}, [](AppState& app) { return app.store.list_digests(); });
  commands.add("delete_digest", {"id"}, [](AppState& app, int64_t id) { return app.store.delete_digest(id); });
  // Changes the same flag that keepForever sets at saving, so the choice can be revised later.
  commands.add("set_digest_keep", {"id", "keep"},
               [](AppState& app, int64_t id, bool keep) { return app.store.set_digest_keep(id, keep); });
}

void register_rules(CommandTable& commands) {
  commands.add("list_rules", {}, [](AppState& app) { return app.store.list_rules(); });
  // Field, match type and action arrive as plain strings and go to the store unchecked here, so a
  // new kind of rule needs no change in this handler.
  commands.add("add_rule", {"field", "matchType", "pattern", "action", "priority"},
               [](AppState& app, std::string field, std::string match_type, std::string pattern, std::string action,
                  int64_t priority) { return app.store.add_rule(field, match_type, pattern, action, priority); });
  commands.add("set_rule_enabled", {"ruleId", "enabled"},
               [](AppState& app, int64_t id, bool enabled) { return app.store.set_rule_enabled(id, enabled); });
  commands.add("delete_rule", {"ruleId"}, [](AppState& app, int64_t id) { return app.store.delete_rule(id); });
}

}  // namespace

// The one entry point of this file. The helpers above are local to it, so a new group of commands
// becomes available only once it is called here.
void register_library_commands(CommandTable& commands) {
  register_feeds(commands);
  register_folders(commands);
  register_articles(commands);
  register_marks_and_digests(commands);
  register_rules(commands);
}

}  // namespace tidewell_app_lib
