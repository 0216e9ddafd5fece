#pragma once
// Work run in several processes let go at the same moment, as instances of the program started together are.
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Runs `job(i)` for i in [0, count) in forked processes that all wait on one pipe and start when it closes.
// Gives what each one answered, in order, with " (the process did not end normally)" added for one that crashed
// or did not exit 0.
std::vector<std::string> in_processes_at_once(int count, const std::function<std::string(int)>& job);

}  // namespace test_support
