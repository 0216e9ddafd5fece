#include "platform/files/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace platform::files {
namespace {

using Kind = ReadFailure::Kind;

Unexpected<ReadFailure> refuse(Kind kind, int code = 0) { return unexpected(ReadFailure{kind, code}); }

Kind kind_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return S_ISREG(st.st_mode) ? Kind::Os : Kind::NotRegular;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, size_t limit) {
  // Without O_NONBLOCK, opening a pipe waits for a writer that may never come. The kind is judged on the opened
  // descriptor, so a file swapped in after a look at the path is judged too.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    int code = errno;
    // A socket cannot be opened at all; say what it is rather than the system's word for the refusal.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && kind_of(st) == Kind::NotRegular) return refuse(Kind::NotRegular);
    return refuse(Kind::Os, code);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return refuse(Kind::Os, errno);
  if (Kind kind = kind_of(st); kind != Kind::Os) return refuse(kind);
  auto size = static_cast<unsigned long long>(std::max<off_t>(st.st_size, 0));
  if (size > limit) return refuse(Kind::TooLarge);

  // One byte past the limit tells a file that grew past it from one that ended at it.
  size_t cap = limit == std::numeric_limits<size_t>::max() ? limit : limit + 1;
  std::string out(std::min<size_t>(static_cast<size_t>(size) + 1, cap), '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, std::max<size_t>(out.size() * 2, 64 * 1024)));
    }
    ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(Kind::Os, errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > limit) return refuse(Kind::TooLarge);
  out.resize(used);
  return out;
}

}  // namespace platform::files
