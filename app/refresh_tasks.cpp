#include "app/refresh_tasks.hpp"

#include <chrono>
#include <thread>

#include "build_config.hpp"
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
  return hooks;
}

bool refreshable(const tidewell_core::models::Feed& feed) {
  return !(feed.is_system && std::string_view(build_config::site_host).empty());
}

bool scheduler_pass(AppState& app, Shell& shell, int64_t now) {
  auto due = app.store.due_feeds(now);
  if (!due) return false;
  std::erase_if(*due, [](const auto& feed) { return !refreshable(feed); });
  auto hooks = refresh_hooks(app);
  hooks.on_finished = [&](const tidewell_core::feed::FeedFinished& f) {
    shell.emit("refresh:feed-done", finished_json(f));
  };
  tidewell_core::feed::refresh_feeds(app.store, *app.fetcher, *due, hooks);
  shell.emit("refresh:idle", nullptr);
  return true;
}

void spawn_scheduler(AppState& app, Shell& shell) {
  platform::tasks::spawn([&app, &shell] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(60));
      scheduler_pass(app, shell, tidewell_core::now_ts());
    }
  });
}

}  // namespace tidewell_app_lib
