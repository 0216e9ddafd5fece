#include "platform/files/regular.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using platform::files::open_regular_for_writing;
using platform::files::WriteMode;
using Kind = platform::files::ReadFailure::Kind;
using Existing = WriteMode::Existing;

TEST(RegularFiles, WritersOpenOnlyRegularFilesAndNeverWait) {
  test_support::TempDir dir;
  test_support::write_file(dir / "log", "old\n");
  test_support::write_file(dir / "state", "old state");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0) << std::strerror(errno);
  ASSERT_EQ(::mkfifo((dir / "read pipe").c_str(), 0600), 0) << std::strerror(errno);
  // A pipe with a reader: a writer opened without a look at the descriptor would pour into it.
  int reader = ::open((dir / "read pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  fs::create_symlink(dir / "pipe", dir / "link to pipe");
  fs::create_directory(dir / "folder");

  WriteMode append{true, Existing::Keep, true, 0666};
  WriteMode replace{true, Existing::Truncate, false, 0666};
  WriteMode fresh{true, Existing::Refuse, false, 0666};
  WriteMode existing_only{false, Existing::Keep, false, 0666};
  struct Case {
    fs::path path;
    WriteMode mode;
    std::optional<std::string> after;  // what the file holds once "new\n" is written
    Kind kind = Kind::Os;
    int code = 0;
  } cases[] = {
      {dir / "log", append, "old\nnew\n"},
      {dir / "state", replace, "new\n"},
      {dir / "missing", append, "new\n"},
      {dir / "fresh", fresh, "new\n"},
      {dir / "log", fresh, std::nullopt, Kind::Os, EEXIST},
      {dir / "absent", existing_only, std::nullopt, Kind::Os, ENOENT},
      {dir / "pipe", append, std::nullopt, Kind::NotRegular},
      {dir / "pipe", replace, std::nullopt, Kind::NotRegular},
      {dir / "read pipe", append, std::nullopt, Kind::NotRegular},
      {dir / "link to pipe", append, std::nullopt, Kind::NotRegular},
      {dir / "folder", append, std::nullopt, Kind::Directory},
      {"/dev/null", replace, std::nullopt, Kind::NotRegular},
  };
  for (const auto& c : cases) {
    auto file = open_regular_for_writing(c.path, c.mode);
    if (c.after) {
      ASSERT_TRUE(file) << c.path << ": " << platform::files::describe(c.path, file.error());
      ASSERT_EQ(platform::files::write_all(*file, "new\n"), 0) << c.path;
      ASSERT_EQ(file->close(), 0);
      EXPECT_EQ(test_support::read_file(c.path), *c.after) << c.path;
    } else {
      ASSERT_FALSE(file) << c.path;
      EXPECT_EQ(file.error().kind, c.kind) << c.path;
      EXPECT_EQ(file.error().code, c.code) << c.path;
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  ::close(reader);
}
