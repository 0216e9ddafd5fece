#pragma once
// The async runtime: blocking functions run on a pool that grows on demand, so that a long stream or a queue
// of container calls never delays a list. Every task is counted until it ends, so that the program can stop
// them all before the state they use goes away.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace platform::tasks {

class Tasks {
 public:
  Tasks() = default;
  // Waits for the workers to leave; only a stopped set with nothing running may go.
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Runs `work` on an idle worker, or on a new one when all are busy. Never blocks the caller.
  void spawn(std::function<void()> work);
  // Runs `work` on a new thread of its own. False when no thread could be made; `work` then never runs.
  bool spawn_thread(std::function<void()> work);
  // Runs `work` on up to `count` threads at once, the calling one among them, and returns once all have ended.
  // Helpers that cannot be made are left out, so `work` must share its job with whoever runs it; it runs at
  // least once, on the calling thread. These helpers are the caller's own: they are not counted as tasks.
  void share_out(size_t count, const std::function<void()>& work);

  // Requested once `stop` was called; long work ends early when it sees it.
  std::stop_token stopping() const { return stop_.get_token(); }
  // Waits for `duration` unless a stop is requested first; answers false when it was.
  bool sleep_for(std::chrono::milliseconds duration);
  // Asks every task to stop, then waits until every task has ended (including those they spawn meanwhile), for
  // at most `limit`. Answers whether they all have. Tasks spawned later still run: they see the stop at once.
  bool stop(std::chrono::milliseconds limit);

  // For tests: while set, every start asks `refuse` first (under this set's lock, so it must not call back into
  // it) and, when it answers true, fails as a start does when the system has no thread to give: `spawn` throws
  // std::system_error, `spawn_thread` answers false, `share_out` makes no more helpers. Empty lets every start
  // through again.
  void refuse_starts(std::function<bool()> refuse);

 private:
  void work_loop();
  void finished();

  std::mutex mutex_;
  std::condition_variable ready_;  // a task was queued
  std::condition_variable ended_;  // a task or a worker ended
  std::condition_variable_any sleepers_;
  std::deque<std::function<void()>> queue_;
  std::stop_source stop_;
  std::function<bool()> refuse_;
  int idle_ = 0;
  int workers_ = 0;
  int active_ = 0;  // queued or running, on the pool or on threads of their own
  bool closing_ = false;
};

// The process's one set of tasks, which lives until the process ends.
Tasks& process_tasks();

inline void spawn(std::function<void()> work) { process_tasks().spawn(std::move(work)); }
inline bool spawn_thread(std::function<void()> work) { return process_tasks().spawn_thread(std::move(work)); }
inline void share_out(size_t count, const std::function<void()>& work) { process_tasks().share_out(count, work); }
// Requested when the program quits.
inline std::stop_token stopping() { return process_tasks().stopping(); }
inline bool sleep_for(std::chrono::milliseconds duration) { return process_tasks().sleep_for(duration); }

}  // namespace platform::tasks
