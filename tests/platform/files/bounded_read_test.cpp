#include "platform/files/bounded_read.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using platform::files::read_regular_file;
using Kind = platform::files::ReadFailure::Kind;

TEST(BoundedRead, ReadsRegularFilesAndRefusesEverythingElseUnread) {
  test_support::TempDir dir;
  test_support::write_file(dir / "five", "hello");
  test_support::write_file(dir / "empty", "");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0) << std::strerror(errno);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (dir / "sock").string();
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
  // Far larger than anything a test may read: were it read before the size check, the test would not end.
  {
    test_support::write_file(dir / "sparse", "");
    fs::resize_file(dir / "sparse", 1ull << 40);
  }

  struct Case {
    fs::path path;
    size_t limit;
    std::optional<std::string> content;
    Kind kind = Kind::Os;
    int code = 0;
  } cases[] = {
      {dir / "five", 5, "hello"},
      {dir / "five", 4, std::nullopt, Kind::TooLarge},
      {dir / "empty", 0, ""},
      {dir / "sparse", 1 << 20, std::nullopt, Kind::TooLarge},
      {dir.path(), 1 << 20, std::nullopt, Kind::Directory},
      {dir / "pipe", 1 << 20, std::nullopt, Kind::NotRegular},  // no writer: opening it must not wait for one
      {dir / "sock", 1 << 20, std::nullopt, Kind::NotRegular},
      {"/dev/zero", 1 << 20, std::nullopt, Kind::NotRegular},
      {dir / "missing", 1 << 20, std::nullopt, Kind::Os, ENOENT},
      // A file that says it is empty and then gives more than the limit, as one growing while it is read does.
      {"/proc/self/maps", 16, std::nullopt, Kind::TooLarge},
  };
  for (const auto& c : cases) {
    auto read = read_regular_file(c.path, c.limit);
    if (c.content) {
      ASSERT_TRUE(read) << c.path;
      EXPECT_EQ(*read, *c.content) << c.path;
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error().kind, c.kind) << c.path;
      EXPECT_EQ(read.error().code, c.code) << c.path;
    }
  }
  auto maps = read_regular_file("/proc/self/maps", 1 << 20);
  ASSERT_TRUE(maps);
  EXPECT_NE(maps->find('\n'), std::string::npos);
  ::close(sock);
}
