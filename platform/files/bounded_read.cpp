/*
 * Opens through open_regular and reads through read_to_end, handing back the first refusal of
 * either unchanged.
 */
#include "platform/files/bounded_read.hpp"

namespace platform::files {

Expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, size_t limit) {
  auto file = open_regular(path);
  if (!file) return unexpected(file.error());
  return read_to_end(*file, limit);
}

}  // namespace platform::files
