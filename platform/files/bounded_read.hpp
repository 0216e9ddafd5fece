#pragma once
// Reading a whole file that a person chose, bounded in size, without waiting on a pipe or a device.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/expected.hpp"
#include "platform/files/regular.hpp"

namespace platform::files {

// The whole content of the regular file at `path`. A directory, a pipe, a socket or a device is refused, and so is
// a file larger than `limit` bytes, before a byte of it is read; a file that grows while it is read is refused as
// soon as more than `limit` bytes have come, so no more than `limit` + 1 bytes are ever held.
Expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, size_t limit);

}  // namespace platform::files
