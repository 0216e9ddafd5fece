#include "platform/tasks/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::tasks {
namespace {

// Workers park for a minute after their last task, then end. A task is handed to a parked worker only while
// there are at least as many parked workers as queued tasks; otherwise a new worker starts.
class Pool {
 public:
  void spawn(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(work));
    if (idle_ >= static_cast<int>(queue_.size())) {
      ready_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([this] { run(); }).detach();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool woken = ready_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_.empty(); });
        --idle_;
        if (!woken) return;
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
};

Pool& pool() {
  static auto* instance = new Pool;  // never destroyed: detached workers may outlive static destruction
  return *instance;
}

}  // namespace

void spawn(std::function<void()> work) { pool().spawn(std::move(work)); }

bool spawn_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace platform::tasks
