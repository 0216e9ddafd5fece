/*
 * Decides from stored times and the failure count, all in seconds, whether a feed's wait is over.
 */
#include "core/feed/schedule.hpp"

#include <algorithm>
#include <limits>

namespace tidewell_core::feed {

int64_t backoff_seconds(int64_t failures) {
  if (failures <= 0) return 0;
  // The cap keeps the shift small. Ten failures give 60 * 1024 = 61440; eleven would give 122880,
  // so from there on the answer is one day.
  int64_t exponent = std::min<int64_t>(failures, 14);
  return std::min<int64_t>(60LL << exponent, 86400);
}

bool is_due(const models::Feed& feed, int64_t now, std::optional<int64_t> global_interval) {
  if (!feed.last_fetched_at) return true;
  int64_t last = *feed.last_fetched_at;
  if (last > now) return true;
  int64_t interval = (global_interval && !feed.is_system) ? *global_interval : feed.refresh_interval;
  interval = std::max<int64_t>(interval, 0);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Compares before adding, so a huge interval saturates instead of overflowing.
  int64_t wait =
      interval > kMax - backoff_seconds(feed.fail_count) ? kMax : interval + backoff_seconds(feed.fail_count);
  // now >= last here, so the difference cannot overflow unless last is far
  // negative; saturate that too.
  if (last < 0 && now > kMax + last) return true;
  return now - last >= wait;
}

}  // namespace tidewell_core::feed
