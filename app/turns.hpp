#pragma once
// A line of work that runs one piece at a time, in the order the pieces were posted. A piece that waits for
// its turn holds no thread: the line is worked off by one task on the pool, which ends when the line is empty.
#include <functional>
#include <memory>

namespace tidewell_app_lib {

class Turns {
 public:
  struct Line;

  // Starts the task that works the line off; throws when it cannot.
  using Spawn = std::function<void(std::function<void()>)>;

  // On the process's pool.
  Turns();
  explicit Turns(Spawn spawn);

  // Never blocks: `work` runs on the pool after every piece posted before it has ended. When the line has to
  // start its task and cannot, this throws what the pool threw; `work` then never runs and the line stays
  // ready for the next post.
  void post(std::function<void()> work);

 private:
  // Shared with the task that works the line off, which may still be leaving when the owner goes.
  std::shared_ptr<Line> line_;
};

}  // namespace tidewell_app_lib
