// A disk that fills up during an export or while an import is staged. The test runs itself again inside a user and
// mount namespace of its own, on two small memory file systems that it fills on purpose: one holds the data
// directory, the other the folder that exports go to. Nothing outside the namespace is mounted or filled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "core/backup/backup.hpp"
#include "core/export/export.hpp"
#include "core/store/store.hpp"
#include "platform/process/process.hpp"
#include "platform/sql/sql.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::read_file;

namespace fs = std::filesystem;
using namespace tidewell_core;

constexpr const char* kRootVariable = "QM_FULL_DISK_ROOT";

// Every file under `dir` with its size and a hash of its content, so that "nothing changed" compares the whole tree.
// SQLite's shared memory file is left out: its content is an index that readers may rebuild.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".db-shm") {
      std::string bytes = read_file(e.path());
      out[fs::relative(e.path(), dir).string()] =
          std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
  return out;
}

// Writes `path` until the file system is full, then gives back `leave` bytes.
void fill(const fs::path& path, off_t leave) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string block(1 << 16, 'f');
  off_t size = 0;
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    size += n;
  }
  ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - leave)), 0);
  ::close(fd);
}

std::string noise(size_t size) {
  std::mt19937 random(11);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

std::vector<std::string> strays(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind(".qmbackup", 0) == 0 || name.rfind(".quillmoor-", 0) == 0) out.push_back(name);
  }
  return out;
}

void run_on_small_disks(const fs::path& root) {
  fs::path data = root / "data", out = root / "out";
  auto sealer = platform::secrets::file_sealer(root / "key");
  auto store = store::Store::open(data / "tidewell.db", sealer);
  ASSERT_TRUE(store) << store.error().display();
  {
    auto c = platform::sql::Connection::open(data / "tidewell.db", std::chrono::milliseconds(5000));
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->execute("INSERT INTO feeds (id, title, url, created_at) VALUES (1, 'live', 'https://e/f', 1)"));
    ASSERT_TRUE(
        (*c)->execute("INSERT INTO articles (feed_id, guid, title, content_text, starred, created_at) VALUES (1, 'g', "
                      "'t', 'x', 1, 1)"));
    ASSERT_TRUE((*c)->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  fs::create_directories(data / "ebooks" / "b1");
  std::ofstream(data / "ebooks" / "b1" / "book.bin", std::ios::binary) << noise(3 << 20);

  // The earlier exports, made while there was room.
  fs::path backup = out / "backup.qmbackup", articles = out / "articles.zip";
  ASSERT_TRUE(backup::export_backup(data, backup, true, std::string("{}"), "1"));
  ASSERT_TRUE(exports::export_articles(*store, {}, exports::ExportFormat::Markdown, articles.string()));
  const auto live = tree(data);
  const auto exported = tree(out);

  auto expect_nothing_lost = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(tree(out), exported);
    EXPECT_EQ(strays(out), std::vector<std::string>{});
    EXPECT_EQ(strays(data), std::vector<std::string>{});
    EXPECT_FALSE(backup_restore::pending(data));
    EXPECT_EQ(tree(data), live);
  };
  // The text says what happened and, for an export, names the file that was asked for, never a temporary one.
  auto expect_full = [](const Error& error, const std::string& prefix, const std::string& names = "") {
    std::string text = error.display();
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
    if (!names.empty()) {
      EXPECT_EQ(text, prefix + names + ": No space left on device");
    }
    bool says_full = text.find("No space left on device") != std::string::npos ||
                     text.find("database or disk is full") != std::string::npos;
    EXPECT_TRUE(says_full) << text;
  };

  // The export folder fills up while the archive is written: the earlier backup beside it stays whole.
  fill(out / "filler", 0);
  auto late = exports::export_articles(*store, {}, exports::ExportFormat::Html, articles.string());
  fs::remove(out / "filler");
  ASSERT_FALSE(late);
  expect_full(late.error(), "IO 错误: ", articles.string());
  expect_nothing_lost("article export");

  fill(out / "filler", 64 << 10);
  auto again = backup::export_backup(data, backup, true, std::nullopt, "1");
  fs::remove(out / "filler");
  ASSERT_FALSE(again);
  expect_full(again.error(), "IO 错误: ", backup.string());
  expect_nothing_lost("archive write");

  // The data directory fills up: first while the database copy is taken, then at each depth of staging.
  struct Case {
    std::string what;
    off_t leave;
    bool import;
    std::string prefix;
  } cases[] = {
      {"database copy", 16 << 10, false, "数据库错误: "},
      {"staged database", 16 << 10, true, "IO 错误: "},
      {"staged books", 1 << 20, true, "IO 错误: "},
  };
  for (const auto& c : cases) {
    fill(data / "filler", c.leave);
    std::optional<Error> failed;
    if (c.import) {
      if (auto staged = backup_restore::prepare(data, backup, sealer); !staged) failed = staged.error();
    } else {
      auto done = backup::export_backup(data, out / "new.qmbackup", false, std::nullopt, "1");
      if (!done) failed = done.error();
    }
    fs::remove(data / "filler");
    ASSERT_TRUE(failed) << c.what;
    SCOPED_TRACE(c.what);
    expect_full(*failed, c.prefix);
    expect_nothing_lost(c.what);
  }

  // With room again, the same import stages.
  EXPECT_TRUE(backup_restore::prepare(data, backup, sealer));
}

TEST(BackupFullDisk, ExportAndStagingFailCleanlyAndLoseNothing) {
  if (const char* root = std::getenv(kRootVariable)) return run_on_small_disks(root);
  test_support::TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "out");
  std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // Exit status 77: the namespace came up but the memory file systems could not be mounted in it.
  const char* script =
      "mount -t tmpfs -o size=24m qmdata \"$1/data\" && mount -t tmpfs -o size=6m qmout \"$1/out\" || exit 77\n"
      "QM_FULL_DISK_ROOT=\"$1\" exec \"$2\" \"$3\"";
  auto ran = platform::process::run(
      {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh", dir.path().string(), self, filter});
  ASSERT_TRUE(ran) << ran.error();
  if (ran->exit_code == 77 || ran->err.find("unshare failed") != std::string::npos)
    GTEST_SKIP() << "no user and mount namespace here: " << ran->err;
  EXPECT_TRUE(ran->success()) << ran->out << ran->err;
  EXPECT_NE(ran->out.find("[  PASSED  ] 1 test"), std::string::npos) << ran->out;
}

}  // namespace
