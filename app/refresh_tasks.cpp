#include "app/refresh_tasks.hpp"

#include <chrono>
#include <cstdio>
#include <functional>

#include "app/commands/areas.hpp"
#include "build_config.hpp"
#include "core/accounts/engine.hpp"
#include "core/feed/fulltext/fetch.hpp"
#include "core/feed/icons.hpp"
#include "core/text/unicode.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib {

using tidewell_core::feed::FeedOutcome;

Json finished_json(const tidewell_core::feed::FeedFinished& finished) {
  Json outcome = Json::object();
  switch (finished.outcome.kind) {
    case FeedOutcome::Kind::NotModified:
      outcome["kind"] = "not_modified";
      break;
    case FeedOutcome::Kind::Fetched:
      outcome["kind"] = "fetched";
      outcome["new_articles"] = finished.outcome.new_articles;
      break;
    case FeedOutcome::Kind::Failed:
      outcome["kind"] = "failed";
      outcome["error"] = finished.outcome.error;
      break;
  }
  Json payload = Json::object();
  payload["feed_id"] = finished.feed_id;
  payload["outcome"] = std::move(outcome);
  return payload;
}

// New articles of a refresh meet the filter rules. A failure of the rules leaves the refresh as it was: the
// articles are stored, and the next refresh's rules do not revisit them.
tidewell_core::feed::RefreshHooks refresh_hooks(AppState& app) {
  tidewell_core::feed::RefreshHooks hooks;
  hooks.on_new_articles = [store = app.store](const std::vector<int64_t>& ids) {
    (void)store.apply_rules_for_articles(ids);
  };
  // An icon is looked for once per feed and run while the feed has none, after the refresh and off its
  // worker: each of its three addresses may take 10 s. Failure stays silent.
  hooks.on_stored = [store = app.store, fetcher = *app.fetcher, attempts = app.icon_attempts, queue = app.icon_queue](
                        const tidewell_core::models::Feed& feed, const std::string& icon_url,
                        const std::string& site_url) {
    if (feed.icon || !attempts->claim(feed.id)) return;
    queue->push([store, fetcher, row = tidewell_core::store::identity_of(feed), declared = icon_url,
                 site = site_url.empty() ? feed.site_url : site_url] {
      auto icon = tidewell_core::feed::find_feed_icon(fetcher, declared, site, row.url);
      if (!icon) return;
      std::lock_guard writer(store.background_writer());
      (void)store.update_feed_icon(row, *icon);
    });
  };
  return hooks;
}

bool site_host_set(std::string_view host) { return !host.empty() && !host.ends_with(".invalid"); }

bool refreshable(const tidewell_core::models::Feed& feed) {
  return !feed.is_system || site_host_set(build_config::site_host);
}

bool scheduler_pass(AppState& app, Shell& shell, int64_t now) {
  auto due = app.store.due_feeds(now);
  if (due) {
    std::erase_if(*due, [](const auto& feed) { return !refreshable(feed); });
    auto hooks = refresh_hooks(app);
    hooks.on_finished = [&](const tidewell_core::feed::FeedFinished& f) {
      shell.emit("refresh:feed-done", finished_json(f));
    };
    tidewell_core::feed::refresh_feeds(app.store, *app.fetcher, *due, hooks);
  }
  // Accounts that are due or have queued changes sync after the feeds, whether their selection could be read or
  // not. A database failure ends the account pass early; the accounts synced before it are still announced.
  if (tidewell_core::accounts::sync_due_accounts(app.store).attempted > 0) accounts_changed(shell);
  if (!due) return false;
  shell.emit("refresh:idle", nullptr);
  return true;
}

namespace {

// Start-up goes on without a background task that gets no thread: the window and the commands work without it.
void start_in_background(const char* what, std::function<void()> work) {
  try {
    platform::tasks::spawn(std::move(work));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s could not start: %s\n", what, e.what());
  }
}

}  // namespace

void spawn_scheduler(AppState& app, Shell& shell) {
  start_in_background("the background refresh", [&app, &shell] {
    // The quit ends the wait, and with it the loop.
    while (platform::tasks::sleep_for(std::chrono::seconds(60))) scheduler_pass(app, shell, tidewell_core::now_ts());
  });
}

int64_t preload_count(const tidewell_core::store::Store& store) {
  auto stored = store.get_setting("startup_preload_count");
  if (!stored || !*stored) return 20;
  auto count = tidewell_core::text::parse_decimal(**stored);
  return count && *count >= 1 && *count <= 1000 ? *count : 20;
}

bool preload_enabled(const tidewell_core::store::Store& store) {
  auto enabled = store.get_setting("startup_preload_enabled");
  return enabled && *enabled == std::optional<std::string>("1");
}

void preload_on_startup(AppState& app, Shell& shell) {
  if (!preload_enabled(app.store)) return;
  auto candidates = app.store.preload_candidates(preload_count(app.store));
  if (candidates) {
    for (const auto& article : *candidates) {
      // Turning the preload off stops it before the next article.
      if (!preload_enabled(app.store)) break;
      if (article.fulltext_fetched || tidewell_core::text::trim(article.link).empty()) continue;
      (void)tidewell_core::feed::fulltext::fetch_fulltext(app.store, *app.fetcher, article.id, false);
    }
  }
  shell.emit("preload:done", nullptr);
}

void spawn_preload(AppState& app, Shell& shell) {
  start_in_background("the start-up preload", [&app, &shell] { preload_on_startup(app, shell); });
}

}  // namespace tidewell_app_lib
