#pragma once
// Runs a program as a child process with an argument vector (never through a shell), empty standard input and
// both outputs captured, bounded in time and in the bytes kept.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace platform::process {

struct Options {
  // The child is killed when it runs longer; none: wait for it however long it takes.
  std::optional<std::chrono::milliseconds> timeout = std::chrono::milliseconds(120'000);
  size_t max_output = 1u << 20;  // per stream; the rest is read and dropped
};

struct Outcome {
  std::optional<int> exit_code;  // none when the child died by a signal (or was killed at the time-out)
  bool timed_out = false;
  std::string out;
  std::string err;

  bool success() const { return exit_code == 0; }
};

// `argv[0]` is looked up on PATH. Fails only when the program cannot be started; the text is the system's.
Expected<Outcome, std::string> run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace platform::process
