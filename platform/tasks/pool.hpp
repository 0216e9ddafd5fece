#pragma once
// The async runtime: blocking functions run on a pool that grows on demand, so that a long stream or a queue
// of container calls never delays a list.
#include <functional>

namespace platform::tasks {

// Runs `work` on an idle worker, or on a new one when all are busy. Never blocks the caller.
void spawn(std::function<void()> work);

// Runs `work` on a new detached thread of its own (scheme requests, clean-ups).
bool spawn_thread(std::function<void()> work);

}  // namespace platform::tasks
