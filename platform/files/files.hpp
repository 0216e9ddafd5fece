#pragma once
// Durable file writes and advisory whole-file locks.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace platform::files {

// "{prefix}{pid}-{nanoseconds since the epoch}.tmp": temporary names differ per process and per nanosecond.
std::string temporary_name(std::string_view prefix);

// Replaces `target` with `bytes`: written to a sibling named from `prefix`, flushed, renamed over the target and
// the directory flushed. A failure leaves the target as it was and removes the sibling.
Expected<void, std::string> write_durably(const std::filesystem::path& target, std::string_view bytes,
                                          std::string_view prefix = ".quillmoor-atomic-");
// The same for a file that a person chose: a symbolic link at `target` is written through, so the file it leads
// to is replaced and the link stays, and a replaced file keeps its permission bits.
Expected<void, std::string> write_chosen_file(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view prefix);
// Where a write that replaces `target` lands: the end of its chain of symbolic links (which need not exist yet),
// or `target` itself when it is no link. An end that exists must be a regular file: a folder, a pipe, a socket or
// a device there is refused, and stays as it is.
Expected<std::filesystem::path, std::string> link_end(const std::filesystem::path& target);
// Flushes a file, or a directory's entries, to the device.
Expected<void, std::string> sync_path(const std::filesystem::path& path);
// Flushes every regular file under `dir` and every directory in it, the directory itself included.
Expected<void, std::string> sync_tree(const std::filesystem::path& dir);

// An advisory lock on a whole file, taken without waiting and released when the lock is dropped or released.
// The file is opened close-on-exec, so a process started by exec never inherits it.
class FileLock {
 public:
  enum class Mode { Shared, Exclusive };
  enum class Outcome { Taken, Busy };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating) the file and tries the lock. Busy: another open file holds a conflicting lock; the file then
  // stays open without a lock, and `change` may try again.
  static Expected<FileLock, std::string> open(const std::filesystem::path& path);
  // With `wait`, blocks until the lock is granted. Changing the mode of a held lock is not atomic: another
  // process may take the file between the two.
  Expected<Outcome, std::string> change(Mode mode, bool wait = false);
  bool held() const { return held_; }
  void release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The same attempt on a descriptor that the caller owns.
Expected<FileLock::Outcome, std::string> try_lock(int fd, FileLock::Mode mode, bool wait = false);

std::string os_error(int code);

}  // namespace platform::files
