#pragma once
// Whole files as bytes, for tests that set up or inspect a data folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `bytes`, creating the folders above it.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace test_support
