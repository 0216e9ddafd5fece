/*
 * Moves whole files in binary mode, so that line endings and NUL bytes pass through unchanged.
 */
#include "tests/support/files.hpp"

#include <fstream>
#include <iterator>

namespace test_support {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // A bare name such as "a.txt" has no parent path, so no folder is made for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
