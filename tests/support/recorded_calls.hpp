#pragma once
// Stand-in programs that record how they were called: a shell script opened with record_calls() appends one
// line a call, each argument followed by \037, and recorded_calls() reads them back.
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The opening of a /bin/sh script that appends its arguments to `log`.
std::string record_calls(const std::filesystem::path& log);
// One entry a call, its arguments separated by spaces; none when nothing was called.
std::vector<std::string> recorded_calls(const std::filesystem::path& log);

}  // namespace test_support
