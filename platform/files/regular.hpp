#pragma once
// Opening a file by its path without waiting on a pipe or a device, and only when it is a regular file.
//
// Every file the program opens by a path goes through here, whoever named it: a person, a dialog, an archive or
// the program's own data folder. Without O_NONBLOCK, opening a pipe waits for a peer that may never come; the kind
// is judged on the opened descriptor, so a file swapped in after a look at the path is judged too.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace platform::files {

struct ReadFailure {
  enum class Kind { Directory, NotRegular, TooLarge, Os };
  Kind kind;
  int code = 0;  // the system's error number, for `Os`
};

// Why the file could not be had, in the system's words where it has them.
std::string reason(const ReadFailure& failure);
// "{path}: {reason}".
std::string describe(const std::filesystem::path& path, const ReadFailure& failure);

// An open descriptor, closed when dropped.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor over; the caller closes it.
  int release();
  // Closes now and reports the system's error number, 0 on success.
  int close();

 private:
  int fd_ = -1;
};

// Opens the regular file at `path` for reading; symbolic links are followed.
Expected<File, ReadFailure> open_regular(const std::filesystem::path& path);

struct WriteMode {
  enum class Existing { Keep, Truncate, Refuse };
  bool create = true;
  Existing existing = Existing::Keep;
  bool append = false;
  int permissions = 0666;  // before the process's file-creation mask
};

// Opens the file at `path` for writing, creating it where `mode` allows. Whatever stands there already must be a
// regular file, and it is truncated only once that is known.
Expected<File, ReadFailure> open_regular_for_writing(const std::filesystem::path& path, WriteMode mode);

// For appending to a log or a journal: created when missing, written at its end.
inline Expected<File, ReadFailure> open_regular_for_append(const std::filesystem::path& path) {
  return open_regular_for_writing(path, {true, WriteMode::Existing::Keep, true, 0666});
}

// Reads what is left of `file` to its end, refusing more than `limit` bytes (no more than `limit` + 1 are held).
Expected<std::string, ReadFailure> read_to_end(const File& file, size_t limit);

// Writes all of `bytes`, retrying interrupted writes; the system's error number on failure.
int write_all(const File& file, std::string_view bytes);

// Renames the regular file at `path` to `set_aside`, replacing whatever that holds, when it is larger than `limit`
// bytes; true when this call set it aside. Processes that start together set a grown file aside once: each judges
// it under a lock on the file itself, and a file that another one set aside meanwhile is no longer the one at
// `path`, so what was set aside first is never replaced by the new, short file.
bool set_aside_when_over(const std::filesystem::path& path, const std::filesystem::path& set_aside,
                         std::uintmax_t limit);

}  // namespace platform::files
