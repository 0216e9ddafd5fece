#pragma once
// One feed's refresh and the refresh of many: fetch, parse, derive the text
// fields, store, then the hook on the new articles (the rules).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/feed/fetcher.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::feed {

struct FeedOutcome {
  enum class Kind { NotModified, Fetched, Failed };
  Kind kind = Kind::NotModified;
  int64_t new_articles = 0;
  std::string error;  // the display text of a failure
};

struct FeedFinished {
  int64_t feed_id = 0;
  FeedOutcome outcome;
};

struct RefreshHooks {
  // Runs on the ids really inserted by this refresh, in insertion order.
  std::function<void(const std::vector<int64_t>&)> on_new_articles;
  // Runs after a fetch whose articles were stored, with the feed's declared icon and site addresses. The feed's
  // outcome waits for it, so anything slow belongs elsewhere.
  std::function<void(const models::Feed&, const std::string& icon_url, const std::string& site_url)> on_stored;
  // Runs once per feed as it finishes, from the worker that refreshed it.
  std::function<void(const FeedFinished&)> on_finished;
};

// The parse step alone: items in the order to insert (the feed's order
// reversed, so that undated items list in the feed's order), with content_text,
// summary and image_url filled in.
struct Prepared {
  std::string title, site_url, icon_url;
  std::vector<NewArticle> articles;
};
Result<Prepared> prepare_feed(std::string_view bytes, std::optional<std::string_view> http_charset,
                              std::string_view final_url);

// Fetches and stores one feed, recording the attempt; a feed in "fulltext" mode then fetches the pages of its
// new articles, after the rules. Never holds a connection
// across the network wait.
FeedOutcome refresh_feed(const store::Store& store, const Fetcher& fetcher, const models::Feed& feed,
                         const RefreshHooks& hooks = {});

// Refreshes the feeds, `parallel` at a time, and answers each result in the
// order given. With fewer threads to be had, fewer feeds go at a time.
std::vector<FeedFinished> refresh_feeds(const store::Store& store, const Fetcher& fetcher,
                                        const std::vector<models::Feed>& feeds, const RefreshHooks& hooks = {},
                                        int parallel = 8);

}  // namespace tidewell_core::feed
