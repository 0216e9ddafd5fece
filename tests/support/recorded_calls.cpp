/*
 * Pairs a shell prologue that logs each call's arguments with the reader that turns this log into
 * strings.
 */
#include "tests/support/recorded_calls.hpp"

#include <fstream>

namespace test_support {

std::string record_calls(const std::filesystem::path& log) {
  std::string file = log.string();
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\" >> '" + file + "'; done\necho >> '" + file + "'\n";
}

std::vector<std::string> recorded_calls(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    for (auto& c : line)
      if (c == '\037') c = ' ';
    // Drops the separator after the last argument; a call without arguments stays as an empty
    // entry.
    if (!line.empty()) line.pop_back();
    out.push_back(line);
  }
  return out;
}

}  // namespace test_support
