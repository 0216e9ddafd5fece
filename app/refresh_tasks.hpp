#pragma once
// The refresh passes that the commands and the background scheduler share, and
// the scheduler itself.
#include <cstdint>

#include "app/app_state.hpp"
#include "app/shell.hpp"
#include "core/feed/refresh.hpp"

namespace tidewell_app_lib {

// The `refresh:feed-done` payload: feed_id, and outcome with kind and
// new_articles or error.
Json finished_json(const tidewell_core::feed::FeedFinished& finished);

// The hooks of a refresh run from the app: the rules on new articles, then the icon lookup in `icon_queue`.
tidewell_core::feed::RefreshHooks refresh_hooks(AppState& app);

// Whether the project site's host is set: a reserved ".invalid" name counts as unset and is never contacted.
bool site_host_set(std::string_view host);

// Local feeds without the announcements feed while the project site is unset.
bool refreshable(const tidewell_core::models::Feed& feed);

// One scheduler pass at `now`: the due feeds, 8 at a time, each announced; then the
// due accounts in any case; then `refresh:idle` when the feed selection could be
// read. Answers whether it could.
bool scheduler_pass(AppState& app, Shell& shell, int64_t now);

// Waits 60 s, then repeats a pass and a 60 s wait for the life of the process. When no thread can be had for
// it, says so on stderr and runs none; so does `spawn_preload`.
void spawn_scheduler(AppState& app, Shell& shell);

// The start-up full-text preload, when enabled: the newest unread articles, one at a time, kept unread; a
// failure leaves an article untried. Emits `preload:done` at the end.
void preload_on_startup(AppState& app, Shell& shell);
void spawn_preload(AppState& app, Shell& shell);

}  // namespace tidewell_app_lib
