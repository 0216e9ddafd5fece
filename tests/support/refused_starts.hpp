#pragma once
// The process's pool as it is when the system has no thread left to give, for the starts a test picks.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/tasks/pool.hpp"

namespace test_support {

class RefusedStarts {
 public:
  // Refuses the starts that `refuse` picks, until this goes.
  explicit RefusedStarts(std::function<bool()> refuse) { platform::tasks::process_tasks().refuse_starts(refuse); }
  // Refuses the `which`-th start from now on (counted from 1) and lets the others through.
  static RefusedStarts only(int which) {
    return RefusedStarts([seen = std::make_shared<std::atomic<int>>(0), which] { return ++*seen == which; });
  }
  // Refuses every start.
  static RefusedStarts all() {
    return RefusedStarts([] { return true; });
  }
  ~RefusedStarts() { platform::tasks::process_tasks().refuse_starts({}); }
  RefusedStarts(const RefusedStarts&) = delete;
  RefusedStarts& operator=(const RefusedStarts&) = delete;
};

}  // namespace test_support
