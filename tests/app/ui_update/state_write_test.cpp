// A file system that accepts no more bytes without saying why: write() answers 0. No real one does that on
// demand, so this test program answers every write() itself, passing each to the kernel unless it goes to a
// file whose name ends as `zero_writes_to` says.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>

#include "app/ui_update/state.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

std::atomic<const char*> zero_writes_to{nullptr};
std::atomic<int> zero_writes{0};
// A writer that retries for ever would hang the test; after this many the file system gives up with EIO.
constexpr int kGiveUpAfter = 1000;

bool goes_to_armed_file(int fd) {
  const char* suffix = zero_writes_to.load();
  if (!suffix) return false;
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  std::string_view path(target, static_cast<size_t>(n)), want(suffix);
  return path.size() >= want.size() && path.substr(path.size() - want.size()) == want;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (count > 0 && goes_to_armed_file(fd)) {
    if (zero_writes.fetch_add(1) < kGiveUpAfter) return 0;
    errno = EIO;
    return -1;
  }
  return syscall(SYS_write, fd, buffer, count);
}

namespace {

using tidewell_app_lib::ui_update::Lifecycle;

TEST(UiUpdateStateSave, FailsWhenTheFileSystemTakesNoBytes) {
  test_support::TempDir dir;
  Lifecycle old;
  old.highest_revision = 4;
  ASSERT_TRUE(old.save(dir.path()));
  Lifecycle next;
  next.highest_revision = 5;
  zero_writes = 0;
  zero_writes_to = "/state.tmp";
  auto saved = next.save(dir.path());
  zero_writes_to = nullptr;
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to write whole buffer");
  EXPECT_EQ(zero_writes.load(), 1);  // given up at the first write that took nothing
  EXPECT_EQ(Lifecycle::load(dir.path()).highest_revision, 4u);
}

}  // namespace
