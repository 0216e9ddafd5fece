#pragma once
// The one handle on the database. Cheap to copy: copies share the connection pool. Methods are defined by
// area in store/<area>.cpp; SQL lives there and nowhere else.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ai/config.hpp"
#include "core/ai/speech_settings.hpp"
#include "core/error/error.hpp"
#include "core/feed/new_article.hpp"
#include "core/store/ai_records.hpp"
#include "core/models/models.hpp"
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
  Result<void> update_ai_profile(int64_t id, const std::string& name, const std::string& base_url,
                                 const std::string& api_key) const;
  Result<void> delete_ai_profile(int64_t id) const;
  Result<void> set_profile_models(int64_t id, const std::vector<std::string>& models) const;
  Result<std::vector<AiAssignment>> list_ai_assignments() const;
  Result<void> set_ai_assignment(const std::string& feature, int64_t profile_id, const std::string& model) const;
  Result<void> article_ai_upsert(int64_t article_id, const std::string& kind, const std::string& lang,
                                 const std::string& result) const;
  Result<std::vector<ArticleAiResult>> article_ai_list(int64_t article_id) const;
  Result<std::optional<ArticleText>> article_text(int64_t article_id) const;
  // Unread, dated at or after `since`, not of a book feed, newest first, at most 40: (title, summary, text).
  Result<std::vector<std::array<std::string, 3>>> unread_for_digest(int64_t since, std::optional<int64_t> feed_id) const;
  Result<std::vector<int64_t>> unclassified_ids(std::optional<int64_t> feed_id, std::optional<int64_t> folder_id,
                                                std::optional<int64_t> since, int64_t limit) const;
  Result<int64_t> count_unclassified() const;
  Result<void> set_ai_tag(int64_t article_id, const std::string& tag) const;
  Result<std::optional<ai::SpeechSettings>> speech_settings() const;
  Result<void> set_speech_settings(const std::optional<ai::SpeechSettings>& settings) const;

  // --- announcements feed (store/official_feed.cpp) ---
  Result<models::Feed> ensure_official_feed() const;

  // --- refresh bookkeeping (store/refresh.cpp) ---
  // Inserts in list order in one transaction, leaving out guids the feed already has; answers the new ids.
  Result<std::vector<int64_t>> upsert_articles(int64_t feed_id, const std::vector<feed::NewArticle>& articles) const;
  // Empty values keep the stored ones.
  Result<void> update_feed_meta(int64_t feed_id, const std::string& title, const std::string& site_url) const;
  Result<void> update_feed_icon(int64_t feed_id, const std::string& icon) const;
  // Every attempt sets last_fetched_at. Success replaces both validators and zeroes fail_count; a 304 zeroes
  // it and keeps them; a failure adds one.
  Result<void> record_fetch_success(int64_t feed_id, int64_t now, const std::optional<std::string>& etag,
                                    const std::optional<std::string>& last_modified) const;
  Result<void> record_fetch_not_modified(int64_t feed_id, int64_t now) const;
  Result<void> record_fetch_failure(int64_t feed_id, int64_t now) const;
  // Local feeds that are not books: every one, and those that the scheduler should fetch at `now`.
  Result<std::vector<models::Feed>> all_active_feeds() const;
  Result<std::vector<models::Feed>> due_feeds(int64_t now) const;
  Result<std::optional<models::Feed>> find_feed(int64_t feed_id) const;

  // --- access for the areas' own files ---
  template <class T>
  Result<T> read(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const;
  template <class T>
  Result<T> write(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const;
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

template <class T>
Result<T> Store::read(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const {
  auto lease = pool_->acquire();
  if (!lease) return platform::unexpected(db_error(lease.error()));
  auto result = work(**lease);
  if (!result) return platform::unexpected(db_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <class T>
Result<T> Store::write(const std::function<platform::sql::Result<T>(platform::sql::Connection&)>& work) const {
  auto result = pool_->write<T>(work);
  if (!result) return platform::unexpected(db_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace tidewell_core::store
