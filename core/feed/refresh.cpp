#include "core/feed/refresh.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "core/feed/fulltext/fetch.hpp"
#include "core/feed/parse/parse.hpp"
#include "core/feed/sanitize.hpp"
#include "core/store/store.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_core::feed {
namespace {

void derive_text_fields(parse::ParsedItem& item) {
  auto& a = item.article;
  a.content_text = html_to_text(a.content_html);
  std::string description = item.description_html.empty() ? std::string() : html_to_text(item.description_html);
  a.summary = one_line_summary(description.empty() ? a.content_text : description);
  // Lazy images only get a source in the sanitized body; extract_first_image
  // answers at once without "<img".
  if (!a.image_url && a.content_html.find("<img") != std::string::npos) {
    std::optional<std::string_view> base;
    if (!a.link.empty()) base = a.link;
    a.image_url = parse::extract_first_image(sanitize_html(a.content_html, base), base);
  }
}

FeedOutcome failed(const Error& error) {
  FeedOutcome outcome;
  outcome.kind = FeedOutcome::Kind::Failed;
  outcome.error = error.display();
  return outcome;
}

}  // namespace

Result<Prepared> prepare_feed(std::string_view bytes, std::optional<std::string_view> http_charset,
                              std::string_view final_url) {
  QM_TRY(auto parsed, parse::parse_feed(bytes, http_charset, final_url));
  Prepared prepared;
  prepared.title = std::move(parsed.title);
  prepared.site_url = std::move(parsed.site_url);
  prepared.icon_url = std::move(parsed.icon_url);
  prepared.articles.reserve(parsed.items.size());
  // A feed that repeats an item keeps the first in document order: later copies are usually stale edits.
  std::unordered_set<std::string> seen;
  std::vector<bool> keep(parsed.items.size());
  for (size_t i = 0; i < parsed.items.size(); ++i) keep[i] = seen.insert(parsed.items[i].article.guid).second;
  for (size_t i = parsed.items.size(); i-- > 0;) {
    if (!keep[i]) continue;
    derive_text_fields(parsed.items[i]);
    prepared.articles.push_back(std::move(parsed.items[i].article));
  }
  return prepared;
}

FeedOutcome refresh_feed(const store::Store& store, const Fetcher& fetcher, const models::Feed& feed,
                         const RefreshHooks& hooks) {
  // Every write below checks that the feed is still this one: removed while it was fetched, its id may
  // already belong to a feed added since. The answer for a feed that is gone is dropped, and nothing is
  // reported against whatever row has its id now.
  const store::FeedIdentity row = store::identity_of(feed);
  auto fetched = fetcher.get(feed.url, {feed.etag, feed.last_modified});
  const int64_t now = now_ts();
  auto record_failure = [&](const Error& error) -> FeedOutcome {
    // A fetch that the quit cut short says nothing about the feed: it earns no failure and no back-off.
    if (platform::tasks::stopping().stop_requested()) return failed(error);
    std::lock_guard writer(store.background_writer());
    auto recorded = store.record_fetch_failure(row, now);
    if (recorded && !*recorded) return {};
    return failed(error);
  };
  if (!fetched) return record_failure(fetched.error());
  if (fetched->not_modified) {
    std::lock_guard writer(store.background_writer());
    if (auto done = store.record_fetch_not_modified(row, now); !done) return failed(done.error());
    return {};
  }
  auto charset = charset_of(fetched->content_type);
  std::optional<std::string_view> charset_view;
  if (charset) charset_view = *charset;
  auto prepared = prepare_feed(fetched->body, charset_view, fetched->final_url);
  if (!prepared) return record_failure(prepared.error());

  std::vector<int64_t> ids;
  {
    std::unique_lock writer(store.background_writer());
    auto stored = store.record_fetch_success(row, prepared->articles, prepared->title, prepared->site_url, now,
                                             fetched->validators.etag, fetched->validators.last_modified);
    if (!stored) {
      writer.unlock();
      return record_failure(stored.error());
    }
    if (!*stored) return {};
    ids = std::move(**stored);
  }
  if (hooks.on_new_articles && !ids.empty()) hooks.on_new_articles(ids);
  if (feed.parse_mode == "fulltext" && !ids.empty()) fulltext::fetch_fulltext_many(store, fetcher, ids);
  if (hooks.on_stored) hooks.on_stored(feed, prepared->icon_url, prepared->site_url);

  FeedOutcome outcome;
  outcome.kind = FeedOutcome::Kind::Fetched;
  outcome.new_articles = static_cast<int64_t>(ids.size());
  return outcome;
}

std::vector<FeedFinished> refresh_feeds(const store::Store& store, const Fetcher& fetcher,
                                        const std::vector<models::Feed>& feeds, const RefreshHooks& hooks,
                                        int parallel) {
  std::vector<FeedFinished> results(feeds.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < feeds.size() && !platform::tasks::stopping().stop_requested(); i = next++) {
      results[i] = {feeds[i].id, refresh_feed(store, fetcher, feeds[i], hooks)};
      if (hooks.on_finished) hooks.on_finished(results[i]);
    }
  };
  size_t workers = std::min<size_t>(std::max(parallel, 1), feeds.size());
  if (workers > 0) platform::tasks::share_out(workers, work);
  return results;
}

}  // namespace tidewell_core::feed
