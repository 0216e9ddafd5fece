#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/tasks/pool.hpp"
#include "tests/support/refused_starts.hpp"

namespace {

using platform::tasks::Tasks;
using namespace std::chrono_literals;

// Long enough that only a task that ignores the stop can still be running at its end.
constexpr auto kStopLimit = 20s;

TEST(Tasks, StopWaitsForEveryTaskAndWhatTheySpawnAndWakesSleepers) {
  Tasks tasks;
  std::atomic<int> ended{0};
  std::atomic<int> slept_through{0};
  std::promise<void> started[3];
  // A pool task and a thread of its own, each in a long pause; a third waits for the stop and then spawns a
  // last task, which the stop waits for too.
  tasks.spawn([&] {
    started[0].set_value();
    if (tasks.sleep_for(1h)) ++slept_through;
    ++ended;
  });
  ASSERT_TRUE(tasks.spawn_thread([&] {
    started[1].set_value();
    if (tasks.sleep_for(1h)) ++slept_through;
    ++ended;
  }));
  tasks.spawn([&] {
    started[2].set_value();
    std::stop_token stop = tasks.stopping();
    while (!stop.stop_requested()) (void)tasks.sleep_for(1h);
    tasks.spawn([&] { ++ended; });
    ++ended;
  });
  for (auto& s : started) s.get_future().wait();
  EXPECT_FALSE(tasks.stopping().stop_requested());

  EXPECT_TRUE(tasks.stop(kStopLimit));
  EXPECT_EQ(ended, 4);
  EXPECT_EQ(slept_through, 0);
  EXPECT_FALSE(tasks.sleep_for(1h));  // a pause after the stop ends at once
}

TEST(Tasks, StopAnswersFalseWhileATaskStillRuns) {
  Tasks tasks;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  tasks.spawn([&, released] {
    started.set_value();
    released.wait();  // deaf to the stop, as a call into a library is
  });
  started.get_future().wait();
  EXPECT_FALSE(tasks.stop(50ms));
  release.set_value();
  EXPECT_TRUE(tasks.stop(kStopLimit));
}

TEST(Tasks, WorkersTakeQueuedTasksInTurn) {
  Tasks tasks;
  std::atomic<int> done{0};
  for (int i = 0; i < 200; ++i) tasks.spawn([&] { ++done; });
  ASSERT_TRUE(tasks.stop(kStopLimit));
  EXPECT_EQ(done, 200);
}

// Shared work goes on with the helpers it gets, down to the calling thread alone, and never throws for the
// ones the system refuses. A helper is joined only once all have ended, so each run's thread is one of its own.
TEST(Tasks, SharedWorkRunsOnTheHelpersItGets) {
  struct Case {
    const char* name;
    std::function<test_support::RefusedStarts()> refuse;
    size_t runs;
  };
  const Case cases[] = {
      {"none refused", [] { return test_support::RefusedStarts([] { return false; }); }, 4},
      {"every helper refused", test_support::RefusedStarts::all, 1},
      {"the second helper refused", [] { return test_support::RefusedStarts::only(2); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
      auto refused = c.refuse();
      EXPECT_NO_THROW(platform::tasks::share_out(4, [&] {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }));
    }
    EXPECT_EQ(threads.size(), c.runs);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
  }
}

}  // namespace
