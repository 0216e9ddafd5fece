#include "app/turns.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/tasks/pool.hpp"

namespace {

using tidewell_app_lib::Turns;

// The pool cannot make a thread for the line (the process is at its limit); the next post finds the line as if
// that piece had never been posted, and its caller alone hears of the failure.
TEST(Turns, AFailedStartLeavesTheLineReady) {
  bool refuse = true;
  Turns line([&](std::function<void()> task) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    platform::tasks::spawn(std::move(task));
  });
  std::mutex m;
  std::vector<int> ran;
  auto piece = [&](int n, std::promise<void>* done) {
    return [&, n, done] {
      {
        std::lock_guard hold(m);
        ran.push_back(n);
      }
      if (done) done->set_value();
    };
  };
  for (int attempt = 0; attempt < 2; ++attempt)
    ASSERT_THROW(line.post(piece(-1, nullptr)), std::system_error) << attempt;

  refuse = false;
  std::promise<void> first, second;
  line.post(piece(1, &first));
  line.post(piece(2, &second));
  first.get_future().wait();
  second.get_future().wait();
  std::lock_guard hold(m);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
