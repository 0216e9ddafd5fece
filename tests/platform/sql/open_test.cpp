#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/sql/sql.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::sql::Connection;

// A database, or one of the files SQLite keeps beside it, that is a pipe or a folder is refused at once: opened,
// a pipe would hold the open, and every start with it, for ever.
TEST(ConnectionOpen, RefusesADatabaseOrCompanionThatIsNoRegularFile) {
  const char* cases[] = {"", "-wal", "-shm", "-journal"};
  for (const char* suffix : cases) {
    SCOPED_TRACE(std::string("suffix ") + suffix);
    test_support::TempDir dir;
    fs::path db = dir / "t.db";
    fs::path odd = db.string() + suffix;
    ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    auto opened = Connection::open(db, std::chrono::milliseconds(100));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, odd.string() + ": not a regular file");
    EXPECT_TRUE(fs::is_fifo(odd));
  }
  test_support::TempDir dir;
  fs::create_directory(dir / "folder.db");
  auto folder = Connection::open(dir / "folder.db", std::chrono::milliseconds(100));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, (dir / "folder.db").string() + ": not a regular file");
  // A link to a regular file is followed, and memory needs no file at all.
  ASSERT_TRUE(Connection::open(dir / "real.db", std::chrono::milliseconds(100)));
  fs::create_symlink(dir / "real.db", dir / "link.db");
  EXPECT_TRUE(Connection::open(dir / "link.db", std::chrono::milliseconds(100)));
  EXPECT_TRUE(Connection::open(":memory:", std::chrono::milliseconds(100)));
}

}  // namespace
