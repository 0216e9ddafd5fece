#include "platform/files/regular.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "tests/support/at_once.hpp"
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

TEST(RegularFiles, AGrownFileIsSetAsideOnlyPastItsLimitAndNeverWaitsOnAPipe) {
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0) << std::strerror(errno);
  struct Case {
    const char* name;
    std::optional<size_t> size;  // none: the pipe
    bool set_aside;
  };
  for (const Case& c : {Case{"at the limit", 64, false}, Case{"one byte past it", 65, true},
                        Case{"missing", std::nullopt, false}, Case{"a pipe", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    fs::path path = std::string(c.name) == "a pipe" ? dir / "pipe" : dir / (std::string(c.name) + ".log");
    if (c.size) test_support::write_file(path, std::string(*c.size, 'x'));
    fs::path aside = dir / (std::string(c.name) + ".previous.log");
    EXPECT_EQ(platform::files::set_aside_when_over(path, aside, 64), c.set_aside);
    EXPECT_EQ(fs::exists(aside), c.set_aside);
  }
}

// Instances started together on a grown log: the log is set aside once, so the one set aside is the earlier run's
// whole log, and every start record lands in the new one.
TEST(RegularFiles, ProcessesStartingTogetherSetAGrownFileAsideOnce) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::TempDir dir;
    const std::string earlier(4096, 'e');
    test_support::write_file(dir / "run.log", earlier);
    auto answers = test_support::in_processes_at_once(6, [&](int i) {
      (void)platform::files::set_aside_when_over(dir / "run.log", dir / "run.previous.log", 1024);
      auto log = platform::files::open_regular_for_append(dir / "run.log");
      return log && platform::files::write_all(*log, "start " + std::to_string(i) + "\n") == 0 ? std::string()
                                                                                               : "no start record";
    });
    for (const auto& answer : answers) EXPECT_EQ(answer, "");
    EXPECT_EQ(test_support::read_file(dir / "run.previous.log"), earlier) << "the earlier run's log was replaced";
    std::string current = test_support::read_file(dir / "run.log");
    for (int i = 0; i < 6; ++i)
      EXPECT_NE(current.find("start " + std::to_string(i) + "\n"), std::string::npos) << current;
    if (HasFailure()) return;
  }
}
