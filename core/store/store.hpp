#pragma once
// The one handle on the database. Cheap to copy: copies share the connection pool. Methods are defined by
// area in store/<area>.cpp; SQL lives there and nowhere else.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/accounts/account.hpp"
#include "core/ai/config.hpp"
#include "core/ai/speech_settings.hpp"
#include "core/error/error.hpp"
#include "core/feed/new_article.hpp"
#include "core/filter/filter.hpp"
#include "core/models/models.hpp"
#include "core/store/ai_records.hpp"
#include "core/store/identity.hpp"
#include "platform/secrets/secrets.hpp"
#include "platform/sql/sql.hpp"

namespace tidewell_core::store {

enum class ProxyMode { Auto, Manual, Off };

// The address of the built-in announcements feed on the project site.
std::string official_feed_url();

class Store {
 public:
  // Creates the directory, opens the pool, migrates and runs the start-up repairs.
  static Result<Store> open(const std::filesystem::path& path, std::shared_ptr<platform::secrets::Sealer> sealer);

  // --- settings (store/settings.cpp) ---
  Result<std::optional<std::string>> get_setting(const std::string& key) const;
  Result<void> set_setting(const std::string& key, const std::string& value) const;
  Result<ProxyMode> proxy_mode() const;
  Result<std::optional<std::string>> proxy_url() const;
  Result<bool> classify_auto() const;
  Result<std::vector<std::string>> classify_labels() const;
  Result<void> set_classify_labels(const std::vector<std::string>& labels) const;
  Result<std::optional<std::string>> prompt_override(const std::string& task) const;
  Result<std::optional<int64_t>> sync_interval() const;

  // --- AI (store/ai.cpp) ---
  Result<std::optional<std::string>> ai_cache_get(const std::string& key) const;
  Result<void> ai_cache_set(const std::string& key, const std::string& kind, const std::string& model,
                            const std::string& result) const;
  // The feature's connection, key in clear; none without an assignment or with its profile gone.
  Result<std::optional<ai::AiConfig>> resolve_ai_for(const std::string& feature) const;
  Result<std::vector<AiProfile>> list_ai_profiles() const;
  // Seals the key; the name, base URL and key are stored as given.
  Result<AiProfile> add_ai_profile(const std::string& name, const std::string& protocol, const std::string& base_url,
                                   const std::string& api_key) const;
  // None keeps the stored key as it is, an unreadable one included.
  Result<void> update_ai_profile(int64_t id, const std::string& name, const std::string& base_url,
                                 const std::optional<std::string>& api_key) const;
  Result<void> delete_ai_profile(int64_t id) const;
  Result<void> set_profile_models(int64_t id, const std::vector<std::string>& models) const;
  // The models listed for the profile as it was when the listing began: false, and nothing written, when it
  // was removed or its address changed meanwhile (a profile added since may have its id).
  Result<bool> set_listed_models(const AiProfile& listed_for, const std::vector<std::string>& models) const;
  Result<std::vector<AiAssignment>> list_ai_assignments() const;
  Result<void> set_ai_assignment(const std::string& feature, int64_t profile_id, const std::string& model) const;
  // False, and nothing written, when the article is no longer the one the work began with.
  Result<bool> article_ai_upsert(const ArticleIdentity& article, const std::string& kind, const std::string& lang,
                                 const std::string& result) const;
  Result<std::vector<ArticleAiResult>> article_ai_list(int64_t article_id) const;
  Result<std::optional<ArticleText>> article_text(int64_t article_id) const;
  // Unread, dated at or after `since`, not of a book feed, newest first, at most 40: (title, summary, text).
  Result<std::vector<std::array<std::string, 3>>> unread_for_digest(int64_t since,
                                                                    std::optional<int64_t> feed_id) const;
  Result<std::vector<int64_t>> unclassified_ids(std::optional<int64_t> feed_id, std::optional<int64_t> folder_id,
                                                std::optional<int64_t> since, int64_t limit) const;
  Result<int64_t> count_unclassified() const;
  // False, and nothing written, when the article is no longer the one the work began with.
  Result<bool> set_ai_tag(const ArticleIdentity& article, const std::string& tag) const;
  Result<std::optional<ai::SpeechSettings>> speech_settings() const;
  Result<void> set_speech_settings(const std::optional<ai::SpeechSettings>& settings) const;

  // --- X login for the local bridge (store/x_auth.cpp) ---
  // The pair (auth_token, ct0), sealed by the secrets layer; none unless both are stored and non-blank.
  Result<std::optional<std::pair<std::string, std::string>>> x_auth() const;
  // Stores the trimmed pair, or clears both with none.
  Result<void> set_x_auth(const std::optional<std::pair<std::string, std::string>>& login) const;

  // --- announcements feed (store/official_feed.cpp) ---
  Result<models::Feed> ensure_official_feed() const;

  // --- refresh bookkeeping (store/refresh.cpp) ---
  // Inserts in list order in one transaction, leaving out guids the feed already has; answers the new ids.
  Result<std::vector<int64_t>> upsert_articles(int64_t feed_id, const std::vector<feed::NewArticle>& articles) const;
  // Empty values keep the stored ones.
  Result<void> update_feed_meta(int64_t feed_id, const std::string& title, const std::string& site_url) const;
  // An icon found or made for the feed the work began with; false, and nothing written, when the feed is gone.
  Result<bool> update_feed_icon(const FeedIdentity& feed, const std::string& icon) const;
  // Every attempt sets last_fetched_at. Success replaces both validators and zeroes fail_count; a 304 zeroes
  // it and keeps them; a failure adds one. Each writes only while the feed is the one fetched: none, or false,
  // when it was removed meanwhile, whatever row has its id now.
  // A success stores, in one transaction, the new articles (their ids answered), the title and site address
  // unless empty, and then the validators, which so describe what is stored.
  Result<std::optional<std::vector<int64_t>>> record_fetch_success(
      const FeedIdentity& feed, const std::vector<feed::NewArticle>& articles, const std::string& title,
      const std::string& site_url, int64_t now, const std::optional<std::string>& etag,
      const std::optional<std::string>& last_modified) const;
  Result<bool> record_fetch_not_modified(const FeedIdentity& feed, int64_t now) const;
  Result<bool> record_fetch_failure(const FeedIdentity& feed, int64_t now) const;
  // Local feeds that are neither books nor muted: every one, and those that the scheduler should fetch at `now`.
  Result<std::vector<models::Feed>> all_active_feeds() const;
  Result<std::vector<models::Feed>> due_feeds(int64_t now) const;

  // --- one article and its full text (store/article.cpp) ---
  // The article with its feed's title; none when it or its feed row is missing.
  Result<std::optional<models::Article>> get_article(int64_t id) const;
  // Both answer false, and write nothing, when the article is no longer the one the fetch began with.
  Result<bool> mark_fulltext_fetched(const ArticleIdentity& article) const;
  // Replaces the body and its text and fills a missing image_url; nothing else changes.
  Result<bool> store_fulltext(const ArticleIdentity& article, const std::string& html, const std::string& text,
                              const std::optional<std::string>& image_url) const;
  // The newest `count` unread articles of ordinary feeds, dated first, higher id first on ties.
  Result<std::vector<models::Article>> preload_candidates(int64_t count) const;

  // --- subscription lists (store/subscriptions.cpp) ---
  // The remote address of each account feed, by feed id.
  Result<std::vector<std::pair<int64_t, std::string>>> account_feed_urls() const;

  // --- feeds (store/feeds.cpp) ---
  Result<std::vector<models::FeedWithUnread>> list_feeds() const;
  Result<std::optional<models::Feed>> get_feed(int64_t id) const;
  Result<models::Feed> add_feed_to_folder(const std::string& url, std::optional<int64_t> folder_id) const;
  Result<void> set_feed_parse_mode(int64_t id, const std::string& mode) const;
  Result<void> require_mutable_feed(int64_t id) const;
  Result<void> set_feed_pinned(int64_t id, bool pinned) const;
  Result<void> set_feed_muted(int64_t id, bool muted) const;
  Result<void> set_feed_favorite(int64_t id, bool favorite) const;
  Result<void> set_feed_media_proxy(int64_t id, bool on) const;
  Result<void> set_feed_image_preview(int64_t id, const std::optional<std::string>& mode) const;
  Result<void> set_feed_interval(int64_t id, int64_t secs) const;
  Result<void> set_feed_folder(int64_t id, std::optional<int64_t> folder_id) const;
  Result<void> set_feed_order(const std::vector<int64_t>& ids) const;
  Result<uint64_t> rewrite_feed_url_port(uint16_t old_port, uint16_t new_port) const;
  // Deletes the row; the schema's cascades take its articles and everything that refers to them.
  Result<void> remove_feed(int64_t id) const;

  // --- folders (store/folders.cpp) ---
  Result<std::vector<models::FolderWithUnread>> list_folders() const;
  Result<models::Folder> create_folder(const std::string& name) const;
  Result<models::Folder> create_folder_kind(const std::string& name, const std::string& kind) const;
  Result<std::optional<models::Folder>> find_folder_by_name(const std::string& name) const;
  Result<void> require_local_folder(int64_t id) const;
  Result<void> rename_folder(int64_t id, const std::string& name) const;
  Result<void> delete_folder(int64_t id) const;
  Result<void> set_folder_pinned(int64_t id, bool pinned) const;

  // --- article lists and counts (store/articles.cpp) ---
  Result<std::vector<models::ArticleListItem>> list_articles(const models::ArticleScope& scope, int64_t limit,
                                                             int64_t offset) const;
  Result<int64_t> count_unread_since(std::optional<int64_t> feed_id, int64_t hours) const;
  Result<int64_t> count_scope_unread(const models::ArticleScope& scope) const;

  // --- search (store/search.cpp) ---
  Result<std::vector<models::SearchHit>> search_fts(const std::string& query, const models::ArticleScope& scope,
                                                    int64_t limit) const;
  Result<std::vector<models::ArticleListItem>> search_titles(const std::string& query,
                                                             const models::ArticleScope& scope, int64_t limit) const;

  // --- read and star states (store/states.cpp) ---
  Result<void> set_read(int64_t article_id, bool read) const;
  Result<void> set_starred(int64_t article_id, bool starred) const;
  // Marks the scope's unread articles read in one immediate transaction; answers how many.
  Result<int64_t> mark_scope_read(const models::ArticleScope& scope) const;
  Result<void> mark_feed_read(int64_t feed_id) const;

  // --- marks (store/marks.cpp) ---
  Result<models::Mark> add_mark(const models::NewMark& mark) const;
  Result<void> update_mark(int64_t id, const std::string& color, const std::string& style,
                           const std::string& note) const;
  Result<void> delete_mark(int64_t id) const;
  Result<std::vector<models::Mark>> list_marks(int64_t article_id) const;

  // --- digests (store/digests.cpp) ---
  Result<models::Digest> save_digest(std::optional<int64_t> feed_id, int64_t range_hours, const std::string& content,
                                     bool keep_forever) const;
  // As above, for a digest written about the feed `began_with` names: refused with not-found when that feed is
  // gone by the time the digest is saved.
  Result<models::Digest> save_digest(std::optional<int64_t> feed_id, const std::optional<FeedIdentity>& began_with,
                                     int64_t range_hours, const std::string& content, bool keep_forever) const;
  Result<std::vector<models::Digest>> list_digests() const;
  Result<void> delete_digest(int64_t id) const;
  Result<void> set_digest_keep(int64_t id, bool keep) const;

  // --- tags (store/tags.cpp) ---
  Result<void> delete_tag(const std::string& tag) const;
  Result<std::vector<models::TagCount>> tag_counts() const;

  // --- rules (store/rules.cpp) ---
  Result<std::vector<filter::RuleRow>> list_rules() const;
  Result<filter::RuleRow> add_rule(const std::string& field, const std::string& match_type, const std::string& pattern,
                                   const std::string& action, int64_t priority) const;
  Result<void> set_rule_enabled(int64_t id, bool enabled) const;
  Result<void> delete_rule(int64_t id) const;
  // Runs the enabled rules over the given articles; answers how many got at least one action.
  Result<int64_t> apply_rules_for_articles(const std::vector<int64_t>& ids) const;

  // --- remote accounts (store/accounts.cpp) ---
  Result<std::optional<accounts::Account>> get_account(int64_t id) const;
  Result<std::vector<accounts::Account>> list_accounts() const;
  // Oldest change first.
  Result<std::vector<accounts::PendingState>> pending_account_states(int64_t account_id) const;
  // `credential` is already sealed.
  Result<accounts::Account> insert_account(const accounts::AccountInput& input, const std::string& credential) const;
  Result<void> delete_account(int64_t id) const;
  Result<std::optional<std::string>> account_feed_remote_id(int64_t account_id, int64_t feed_id) const;

  // The writes of work that began with an account (a sync, an edit, an unsubscribe) check, in their own
  // transaction, that the row is still that account; for one that was removed meanwhile they write nothing
  // and fail with NotFound "account".
  Result<bool> account_is(const accounts::AccountIdentity& account) const;
  Result<std::vector<accounts::PendingState>> pending_account_states(const accounts::AccountIdentity& account) const;
  Result<void> set_account_cursor(const accounts::AccountIdentity& account, const std::string& cursor) const;
  Result<accounts::Account> update_account(const accounts::AccountIdentity& account, const std::string& name,
                                           const std::string& credential) const;
  // Clears an uploaded change only while the row still holds the value and time that were uploaded.
  Result<void> clear_pending_state(const accounts::AccountIdentity& account,
                                   const accounts::PendingState& change) const;
  Result<void> apply_account_feeds(const accounts::AccountIdentity& account,
                                   const std::vector<accounts::RemoteFeed>& feeds) const;
  Result<void> apply_account_articles(const accounts::AccountIdentity& account,
                                      const std::vector<accounts::RemoteArticle>& items) const;
  // The outcome of one sync attempt: no error sets last_synced_at to now. The outcome of a removed
  // account is dropped.
  Result<void> record_sync_outcome(const accounts::AccountIdentity& account,
                                   const std::optional<std::string>& error) const;
  // Deletes the local feed of a subscription while it is still that account's.
  Result<void> remove_account_feed(const accounts::AccountIdentity& account, int64_t feed_id,
                                   const std::string& remote_id) const;

  // --- books (store/books.cpp) ---
  Result<std::optional<models::Feed>> find_feed_by_url(const std::string& url) const;
  // The folder with this id as it is now, to put a book into later.
  Result<FolderIdentity> folder_identity(int64_t id) const;
  // The feed row with its title and icon, then the chapters, all read, in one transaction: a failure stores
  // nothing. A taken URL is FeedExists. A folder removed since the import began holds no book, whatever folder
  // has its id now: the book is stored outside any folder, as if the folder had gone after it.
  Result<int64_t> insert_book(const std::string& url, const std::optional<FolderIdentity>& folder,
                              const std::string& title, const std::optional<std::string>& icon,
                              const std::vector<feed::NewArticle>& chapters) const;
  // Book feeds by title (NOCASE), with counts and the first non-empty chapter author.
  Result<std::vector<models::BookInfo>> list_books() const;
  // The URLs of every book feed but `except_id`.
  Result<std::vector<std::string>> book_urls_except(int64_t except_id) const;
  Result<void> set_book_title(int64_t feed_id, const std::string& title) const;
  Result<void> set_book_author(int64_t feed_id, const std::string& author) const;

  // --- export ---
  // Articles with their feed titles for an export: one feed, the starred ones, or all; by feed title, newest first.
  Result<std::vector<models::Article>> articles_for_export(std::optional<int64_t> feed_id, bool starred) const;
  // The articles that have marks (all, starred, or one) and their marks, read from one snapshot: by feed title,
  // newest first; marks by article, oldest first.
  Result<std::pair<std::vector<models::NotesArticle>, std::vector<models::Mark>>> notes_for_export(
      bool starred, std::optional<int64_t> article_id) const;

  // --- access for the areas' own files ---
  template <class T>
  Result<T> read(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const;
  template <class T>
  Result<T> write(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const;
  // One writing statement: it waits for the writers' turn like a transaction, but opens none.
  template <class T>
  Result<T> write_one(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const;
  // Background work (refresh, sync) holds this around its writes, so a star waits for one feed, not eight.
  std::mutex& background_writer() const { return pool_->background_writer(); }
  platform::secrets::Sealer& sealer() const { return *sealer_; }
  const std::filesystem::path& path() const { return pool_->options().path; }

 private:
  Store(std::shared_ptr<platform::sql::Pool> pool, std::shared_ptr<platform::secrets::Sealer> sealer)
      : pool_(std::move(pool)), sealer_(std::move(sealer)) {}
  Result<void> init();

  std::shared_ptr<platform::sql::Pool> pool_;
  std::shared_ptr<platform::secrets::Sealer> sealer_;
};

inline Error db_error(const platform::sql::Failure& failure) { return Error::db(failure.message); }

// A SQL result as the store answers it: a failure becomes a database error.
template <class T>
Result<T> db_result(platform::sql::Result<T> result) {
  if (!result) return platform::unexpected(db_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Queues read or star changes of account-owned articles for upload, on the caller's connection and so inside its
// transaction. Local articles have no account_articles row and queue nothing, so callers pass every changed id.
platform::sql::Result<void> queue_state(platform::sql::Connection& c, const std::vector<int64_t>& article_ids,
                                        std::string_view field, bool value);

// Inserts in list order on the caller's connection, leaving out guids the feed already has; answers the new ids.
platform::sql::Result<std::vector<int64_t>> insert_new_articles(platform::sql::Connection& c, int64_t feed_id,
                                                                const std::vector<feed::NewArticle>& articles,
                                                                int64_t now);

namespace folders {
// The stripped name when 1 to 60 characters remain.
Result<std::string> validate_name(std::string_view name);
}  // namespace folders

namespace marks {
Result<void> valid_mark(std::string_view kind, std::string_view style, std::string_view color);
}  // namespace marks

// Escapes backslash, percent sign and underscore for a LIKE pattern whose escape character is the backslash.
std::string like_escape(std::string_view text);

template <class T>
Result<T> Store::read(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const {
  auto lease = pool_->acquire();
  if (!lease) return platform::unexpected(db_error(lease.error()));
  return db_result<T>(work(**lease));
}

template <class T>
Result<T> Store::write_one(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const {
  return db_result<T>(pool_->write_statement<T>(work));
}

template <class T>
Result<T> Store::write(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const {
  return db_result<T>(pool_->write<T>(work));
}

}  // namespace tidewell_core::store
