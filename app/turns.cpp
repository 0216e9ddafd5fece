#include "app/turns.hpp"

#include <deque>
#include <mutex>

#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib {

struct Turns::Line {
  Spawn spawn;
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

Turns::Turns() : Turns(Spawn(platform::tasks::spawn)) {}

Turns::Turns(Spawn spawn) : line_(std::make_shared<Line>()) { line_->spawn = std::move(spawn); }

void Turns::post(std::function<void()> work) {
  std::lock_guard hold(line_->mutex);
  line_->waiting.push_back(std::move(work));
  if (line_->working) return;
  try {
    // The task waits for this lock before it looks at the line.
    line_->spawn([line = line_] { work_off(line); });
  } catch (...) {
    // No task will come for this piece: its caller hears of it now, and the line is idle, as before.
    line_->waiting.pop_back();
    throw;
  }
  line_->working = true;
}

}  // namespace tidewell_app_lib
