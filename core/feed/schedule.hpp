#pragma once
// When the scheduler fetches a feed again. Pure, so that tests supply the
// clock.
#include <cstdint>
#include <optional>

#include "core/models/models.hpp"

namespace tidewell_core::feed {

// The extra wait after `failures` consecutive failures: none at 0, else min(60
// * 2^min(n, 14), 86400) s.
int64_t backoff_seconds(int64_t failures);

// Due when never fetched, when the last fetch lies in the future (a clock set
// back), or when the time since it reaches the interval plus the back-off. The
// global interval, when set, replaces a feed's own, except for the
// announcements feed.
bool is_due(const models::Feed& feed, int64_t now, std::optional<int64_t> global_interval);

}  // namespace tidewell_core::feed
