#include "core/feed/schedule.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using tidewell_core::feed::backoff_seconds;
using tidewell_core::feed::is_due;

TEST(Schedule, BackoffDoublesAndSaturates) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {{0, 0},      {1, 120},    {2, 240},    {5, 1920},
                                                          {10, 61440}, {11, 86400}, {14, 86400}, {1000, 86400}};
  for (auto [n, expected] : cases) EXPECT_EQ(backoff_seconds(n), expected) << n;
}

TEST(Schedule, DueRules) {
  struct Case {
    const char* name;
    std::optional<int64_t> last_fetched;
    int64_t own_interval, failures;
    bool system;
    std::optional<int64_t> global;
    int64_t now;
    bool due;
  };
  const int64_t t = 1'700'000'000;
  const int64_t big = std::numeric_limits<int64_t>::max();
  const std::vector<Case> cases = {
      {"never fetched", std::nullopt, 1800, 0, false, std::nullopt, t, true},
      {"fetched in the future", t + 100, 1800, 0, false, std::nullopt, t, true},
      {"before own interval", t - 1799, 1800, 0, false, std::nullopt, t, false},
      {"at own interval", t - 1800, 1800, 0, false, std::nullopt, t, true},
      {"global replaces own", t - 600, 1800, 0, false, 600, t, true},
      {"global longer than own", t - 1800, 1800, 0, false, 3600, t, false},
      {"announcements keep their own", t - 600, 1800, 0, true, 600, t, false},
      {"one failure waits 120 s more", t - 1800 - 119, 1800, 1, false, std::nullopt, t, false},
      {"one failure after the wait", t - 1800 - 120, 1800, 1, false, std::nullopt, t, true},
      {"back-off capped at a day", t - 1800 - 86400, 1800, 40, false, std::nullopt, t, true},
      {"huge interval saturates", t - 1, big, 3, false, std::nullopt, t, false},
  };
  for (const auto& c : cases) {
    tidewell_core::models::Feed feed;
    feed.last_fetched_at = c.last_fetched;
    feed.refresh_interval = c.own_interval;
    feed.fail_count = c.failures;
    feed.is_system = c.system;
    EXPECT_EQ(is_due(feed, c.now, c.global), c.due) << c.name;
  }
}

}  // namespace
