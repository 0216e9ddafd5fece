#include "platform/tasks/pool.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace platform::tasks {

// Workers park for a minute after their last task, then end. A task is handed to a parked worker only while
// there are at least as many parked workers as queued tasks; otherwise a new worker starts.
void Tasks::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (refuse_ && refuse_()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  ++active_;
  queue_.push_back(std::move(work));
  if (idle_ >= static_cast<int>(queue_.size())) {
    ready_.notify_one();
    return;
  }
  try {
    std::thread([this] { work_loop(); }).detach();  // it waits for the lock that this call holds
    ++workers_;
  } catch (const std::system_error&) {
    queue_.pop_back();
    --active_;
    throw;
  }
}

bool Tasks::spawn_thread(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (refuse_ && refuse_()) return false;
    ++active_;
  }
  try {
    std::thread(
        [this](std::function<void()> task) {
          task();
          task = nullptr;  // what the task holds goes before it counts as ended
          finished();
        },
        std::move(work))
        .detach();
    return true;
  } catch (const std::system_error&) {
    finished();
    return false;
  }
}

void Tasks::share_out(size_t count, const std::function<void()>& work) {
  std::vector<std::jthread> helpers;
  for (size_t i = 1; i < count; ++i) {
    {
      std::lock_guard lock(mutex_);
      if (refuse_ && refuse_()) break;
    }
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system is out of threads: the ones already running share the rest
    }
  }
  work();
}

void Tasks::refuse_starts(std::function<bool()> refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(refuse);
}

void Tasks::finished() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) ended_.notify_all();
}

void Tasks::work_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      ++idle_;
      bool woken = ready_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_.empty() || closing_; });
      --idle_;
      if (!woken || queue_.empty()) break;
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // what the task holds goes before it counts as ended
    finished();
    lock.lock();
  }
  --workers_;
  ended_.notify_all();
}

bool Tasks::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  sleepers_.wait_for(lock, stop_.get_token(), duration, [] { return false; });
  return !stop_.stop_requested();
}

bool Tasks::stop(std::chrono::milliseconds limit) {
  stop_.request_stop();  // wakes every sleeper through its stop token
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, limit, [this] { return active_ == 0; });
}

Tasks::~Tasks() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  ready_.notify_all();
  ended_.wait(lock, [this] { return workers_ == 0 && active_ == 0; });
}

Tasks& process_tasks() {
  static auto* instance = new Tasks;  // never destroyed: parked workers may outlive static destruction
  return *instance;
}

}  // namespace platform::tasks
