/*
 * Replaces files by way of a flushed sibling, flushes paths to the device and takes flock locks.
 * Both public writers meet in replace; write_chosen_file first resolves the link chain with
 * link_end, so the sibling and the rename land beside the real file while messages name the path
 * that was asked for. FileLock owns one descriptor, and closing it is how the lock is let go.
 * Failures travel as text, so errno must be read before another call can change it.
 */
#include "platform/files/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/files/regular.hpp"

namespace platform::files {
namespace {

Expected<void, std::string> fail(const std::string& what, int code) { return unexpected(what + ": " + os_error(code)); }

// A write may take only part of the buffer: of 10 bytes the system may accept 4, and the loop goes
// on with the other 6. Empty input succeeds without a call. A result of 0 counts as a failure,
// since retrying it could loop for ever.
Expected<void, std::string> write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(what, errno);
    if (n == 0) return unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

int fsync_retrying(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::string os_error(int code) { return std::strerror(code); }

std::string temporary_name(std::string_view prefix) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (nanos < 0) nanos = 0;
  return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(nanos) + ".tmp";
}

Expected<void, std::string> sync_path(const std::filesystem::path& path) {
  // A pipe put where a folder or a file should be must not hold the flush up.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(path.string(), errno);
  int rc = fsync_retrying(fd);
  // Saved before close, which may set errno itself; it means something only when rc is not 0.
  int code = errno;
  ::close(fd);
  // Some file systems refuse to flush a directory; its entries are then as durable as they get.
  if (rc != 0 && code != EINVAL && code != EROFS) return fail(path.string(), code);
  return {};
}

Expected<void, std::string> sync_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, ec), end;
  if (ec) return unexpected(dir.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return unexpected(dir.string() + ": " + ec.message());
    // Judged without following links, so a link is passed over, as are pipes, sockets and devices.
    auto status = it->symlink_status(ec);
    if (ec) return unexpected(it->path().string() + ": " + ec.message());
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)) {
      if (auto synced = sync_path(it->path()); !synced) return synced;
    }
  }
  // A failing increment turns the iterator into the end, so its error leaves the loop and is
  // caught here.
  if (ec) return unexpected(dir.string() + ": " + ec.message());
  return sync_path(dir);
}

namespace {

// Gives the open file `fd` the permission bits of `model`; nothing when `model` does not exist.
Expected<void, std::string> keep_mode(int fd, const std::filesystem::path& model) {
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return unexpected(os_error(errno));
  }
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644. Unlike the mode given to open, this one is not narrowed by the process's file-creation
  // mask.
  if (::fchmod(fd, st.st_mode & 07777) != 0) return unexpected(os_error(errno));
  return {};
}

// `written` is where the bytes land, `target` the name the person knows, which failures carry.
Expected<void, std::string> replace(const std::filesystem::path& written, const std::filesystem::path& target,
                                    std::string_view bytes, std::string_view prefix, bool keep) {
  std::filesystem::path dir = written.parent_path();
  // A bare name such as notes.txt has no parent path, so its sibling goes in the current folder.
  // Rename needs both names on one file system, hence the shared folder.
  if (dir.empty()) dir = ".";
  std::filesystem::path temp = dir / temporary_name(prefix);
  // Failures name the target, which is the file the person knows; the sibling is gone when they read it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // With O_EXCL a temporary name already in use fails here, before the unlink below could remove a
  // file that this call did not make.
  if (fd < 0) return fail(target.string(), errno);
  Expected<void, std::string> written_ok;
  if (keep) {
    written_ok = keep_mode(fd, written);
    if (!written_ok) written_ok = unexpected(target.string() + ": " + written_ok.error());
  }
  // Bytes and flush come before the rename, so the target's name does not lead to half-written
  // content. Each step runs only while written_ok holds, which keeps the first failure as the one
  // reported; close runs in either case.
  if (written_ok) written_ok = write_all(fd, bytes, target.string());
  if (written_ok && fsync_retrying(fd) != 0) written_ok = fail(target.string(), errno);
  if (::close(fd) != 0 && written_ok) written_ok = fail(target.string(), errno);
  if (written_ok && ::rename(temp.c_str(), written.c_str()) != 0) written_ok = fail(target.string(), errno);
  if (!written_ok) {
    ::unlink(temp.c_str());
    return written_ok;
  }
  (void)sync_path(dir);
  return {};
}

}  // namespace

Expected<void, std::string> write_durably(const std::filesystem::path& target, std::string_view bytes,
                                          std::string_view prefix) {
  return replace(target, target, bytes, prefix, false);
}

Expected<void, std::string> write_chosen_file(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view prefix) {
  auto end = link_end(target);
  if (!end) return unexpected(end.error());
  return replace(*end, target, bytes, prefix, true);
}

Expected<std::filesystem::path, std::string> link_end(const std::filesystem::path& target) {
  // Up to 40 links are followed: the 41st pass may still accept the end of the chain, but a link
  // found there leads to ELOOP, as does a ring of links.
  std::filesystem::path at = target;
  // The kernel's own bound on a chain of links.
  for (int hops = 0; hops <= 40; ++hops) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(at, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return unexpected(target.string() + ": " + ec.message());
    if (!std::filesystem::is_symlink(status)) {
      // The write replaces what stands there: a pipe, a socket or a device is no file to be replaced by one.
      if (std::filesystem::is_directory(status)) return unexpected(target.string() + ": " + os_error(EISDIR));
      if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return unexpected(target.string() + ": not a regular file");
      return at;
    }
    std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return unexpected(target.string() + ": " + ec.message());
    // A relative link counts from the folder that holds it: d/link holding x leads to d/x.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return unexpected(target.string() + ": " + os_error(ELOOP));
}

Expected<FileLock::Outcome, std::string> try_lock(int fd, FileLock::Mode mode, bool wait) {
  int op = (mode == FileLock::Mode::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  int rc;
  do rc = ::flock(fd, op);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return FileLock::Outcome::Taken;
  // Comes only with LOCK_NB; a waiting call stays in flock until it is granted or fails, and a
  // signal merely restarts it.
  if (errno == EWOULDBLOCK) return FileLock::Outcome::Busy;
  return unexpected(os_error(errno));
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)), held_(std::exchange(o.held_, false)) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  // Without this test a self-move would close the descriptor and so give up the lock.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    held_ = std::exchange(o.held_, false);
  }
  return *this;
}

// The result is open but not held: the default WriteMode creates a missing file and keeps what an
// existing one contains, and `held` stays false until `change` reports Taken.
Expected<FileLock, std::string> FileLock::open(const std::filesystem::path& path) {
  FileLock lock;
  auto file = open_regular_for_writing(path, {});
  if (!file) return unexpected(describe(path, file.error()));
  lock.fd_ = file->release();
  return lock;
}

Expected<FileLock::Outcome, std::string> FileLock::change(Mode mode, bool wait) {
  if (fd_ < 0) return unexpected(std::string("lock file is closed"));
  auto outcome = try_lock(fd_, mode, wait);
  if (outcome && *outcome == Outcome::Taken) held_ = true;
  return outcome;
}

void FileLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace platform::files
