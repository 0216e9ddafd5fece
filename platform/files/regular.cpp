/*
 * Opens paths as File objects once they prove to be regular files, and reads, writes or renames
 * such files. Both openers go through checked, which judges the descriptor that open gave, so
 * later steps start from a settled kind. Failures are a ReadFailure until reason or describe puts
 * them into words; write_all and close give a bare error number instead, 0 for success.
 */
#include "platform/files/regular.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace platform::files {
namespace {

using Kind = ReadFailure::Kind;

Unexpected<ReadFailure> refuse(Kind kind, int code = 0) { return unexpected(ReadFailure{kind, code}); }

// Kind::Os doubles as the answer for a regular file, meaning no objection to the kind; both
// callers compare against it.
Kind kind_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return S_ISREG(st.st_mode) ? Kind::Os : Kind::NotRegular;
}

// A socket cannot be opened at all, and a pipe opened for writing without a reader answers ENXIO: say what the
// thing is rather than the system's word for the refusal.
ReadFailure refusal_after(const std::filesystem::path& path, int code) {
  // With O_EXCL the taken name is itself the answer, even when a folder stands there.
  if (code == EEXIST) return {Kind::Os, code};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && kind_of(st) != Kind::Os) return {kind_of(st), 0};
  return {Kind::Os, code};
}

Expected<File, ReadFailure> checked(const std::filesystem::path& path, int flags, int permissions) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return unexpected(refusal_after(path, errno));
  // Owned from here on, so each refusal below closes the descriptor.
  File file(fd);
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return refuse(Kind::Os, errno);
  if (Kind kind = kind_of(st); kind != Kind::Os) return refuse(kind);
  return file;
}

}  // namespace

std::string reason(const ReadFailure& failure) {
  switch (failure.kind) {
    case Kind::Directory:
      return std::strerror(EISDIR);
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return std::strerror(EFBIG);
    case Kind::Os:
      break;
  }
  return std::strerror(failure.code);
}

std::string describe(const std::filesystem::path& path, const ReadFailure& failure) {
  return path.string() + ": " + reason(failure);
}

File::~File() { close(); }

File::File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

int File::release() { return std::exchange(fd_, -1); }

int File::close() {
  if (fd_ < 0) return 0;
  // The member is cleared before the close, so a failed close is not repeated on a number that may
  // by then belong to another file.
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

Expected<File, ReadFailure> open_regular(const std::filesystem::path& path) { return checked(path, O_RDONLY, 0); }

Expected<File, ReadFailure> open_regular_for_writing(const std::filesystem::path& path, WriteMode mode) {
  int flags = O_WRONLY;
  if (mode.create) flags |= O_CREAT;
  // O_EXCL has a defined meaning only together with O_CREAT, so Refuse creates even when `create`
  // is false.
  if (mode.existing == WriteMode::Existing::Refuse) flags |= O_CREAT | O_EXCL;
  if (mode.append) flags |= O_APPEND;
  auto file = checked(path, flags, mode.permissions);
  if (!file) return file;
  // O_TRUNC would act before the kind is known; a device is never cut.
  if (mode.existing == WriteMode::Existing::Truncate && ::ftruncate(file->get(), 0) != 0)
    return refuse(Kind::Os, errno);
  return file;
}

Expected<std::string, ReadFailure> read_to_end(const File& file, size_t limit) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return refuse(Kind::Os, errno);
  auto size = static_cast<unsigned long long>(std::max<off_t>(st.st_size, 0));
  if (size > limit) return refuse(Kind::TooLarge);
  // One byte past the limit tells a file that grew past it from one that ended at it.
  size_t cap = limit == std::numeric_limits<size_t>::max() ? limit : limit + 1;
  // One byte more than the stated size lets the last read report the end without growing the
  // buffer: 10 bytes under a limit of 100 get a buffer of 11, filled to 10, and the next read
  // returns 0. A file that states size 0 yet has content starts with 1 byte and grows to 64 KiB or
  // the cap.
  std::string out(std::min<size_t>(static_cast<size_t>(size) + 1, cap), '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, std::max<size_t>(out.size() * 2, 64 * 1024)));
    }
    ssize_t n = ::read(file.get(), out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(Kind::Os, errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > limit) return refuse(Kind::TooLarge);
  out.resize(used);
  return out;
}

int write_all(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

bool set_aside_when_over(const std::filesystem::path& path, const std::filesystem::path& set_aside,
                         std::uintmax_t limit) {
  auto file = open_regular(path);
  if (!file) return false;
  int locked;
  while ((locked = ::flock(file->get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) return false;
  struct stat held {};
  struct stat named {};
  if (::fstat(file->get(), &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Another process may have renamed the file while this one waited for the lock. The descriptor
  // then still holds the old, large file while the path names a new one, so identity is settled
  // before size.
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
  if (static_cast<std::uintmax_t>(std::max<off_t>(held.st_size, 0)) <= limit) return false;
  // The lock lasts until `file` is destroyed on return, after the rename.
  return ::rename(path.c_str(), set_aside.c_str()) == 0;
}

}  // namespace platform::files
