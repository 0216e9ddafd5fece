#include "app/turns.hpp"

#include <deque>
#include <mutex>

#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib {

struct Turns::Line {
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
  bool working = false;
};

namespace {

void work_off(const std::shared_ptr<Turns::Line>& line) {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard hold(line->mutex);
      if (line->waiting.empty()) {
        // The next post starts the work again.
        line->working = false;
        return;
      }
      work = std::move(line->waiting.front());
      line->waiting.pop_front();
    }
    try {
      work();
    } catch (...) {
      // Each piece answers its own caller; one that throws must not stop the line behind it.
    }
  }
}

}  // namespace

Turns::Turns() : line_(std::make_shared<Line>()) {}

void Turns::post(std::function<void()> work) {
  std::lock_guard hold(line_->mutex);
  line_->waiting.push_back(std::move(work));
  if (line_->working) return;
  line_->working = true;
  platform::tasks::spawn([line = line_] { work_off(line); });
}

}  // namespace tidewell_app_lib
