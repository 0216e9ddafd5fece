// A restart keeps the instance lock held until the new process has it: a start in between finds it taken and
// leaves a staged restore alone, and the new process applies it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "core/backup/backup.hpp"
#include "platform/sql/sql.hpp"
#include "tests/support/data_shell.hpp"
#include "tests/support/files.hpp"
#include "tests/support/refused_starts.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Lock = platform::files::FileLock;
using tidewell_app_lib::Application;

class SealedShell : public test_support::DataShell {
 public:
  explicit SealedShell(fs::path dir) : DataShell(dir), sealer_(platform::secrets::file_sealer(dir / "key")) {}
  std::shared_ptr<platform::secrets::Sealer> sealer() override { return sealer_; }

 private:
  std::shared_ptr<platform::secrets::Sealer> sealer_;
};

std::unique_ptr<Application> start(tidewell_app_lib::Shell& shell) {
  auto app = tidewell_app_lib::set_up(shell);
  EXPECT_TRUE(app) << (app ? "" : app.error().message);
  return app ? std::move(*app) : nullptr;
}

std::string feed_urls(const Application& app) {
  std::string out;
  auto feeds = app.state->store.list_feeds();
  EXPECT_TRUE(feeds);
  for (const auto& feed : *feeds)
    if (feed.feed.url.starts_with("https://e/")) out += feed.feed.url + ";";
  return out;
}

// Whether a start now could take the lock alone, which is what a staged restore waits for.
bool another_start_is_alone(const fs::path& dir) {
  auto lock = Lock::open(dir / "instance.lock");
  return lock && *lock->change(Lock::Mode::Exclusive) == Lock::Outcome::Taken;
}

TEST(Restart, HandsTheInstanceLockToTheNewProcess) {
  test_support::TempDir data, out;
  SealedShell shell(data.path());
  auto running = start(shell);
  ASSERT_TRUE(running);
  ASSERT_TRUE(running->state->store.add_feed_to_folder("https://e/kept", std::nullopt));
  ASSERT_TRUE(tidewell_core::backup::export_backup(data.path(), out / "a.qmbackup", false, std::nullopt, "0.2.3"));
  ASSERT_TRUE(running->state->store.add_feed_to_folder("https://e/later", std::nullopt));
  ASSERT_TRUE(tidewell_core::backup_restore::prepare(data.path(), out / "a.qmbackup", shell.sealer()));

  // The page asks for the restart; the old process keeps its lock while its work ends.
  std::promise<tidewell_app_lib::Reply> replied;
  tidewell_app_lib::Invocation call;
  call.state = running->state.get();
  call.shell = &shell;
  call.reply = [&](tidewell_app_lib::Reply r) { replied.set_value(std::move(r)); };
  ASSERT_TRUE(running->commands.invoke("restart_app", tidewell_app_lib::Json::object(), std::move(call)));
  ASSERT_TRUE(replied.get_future().get());
  EXPECT_FALSE(another_start_is_alone(data.path()));

  // At exec every descriptor of the old process closes but the one handed over.
  auto entry = tidewell_app_lib::hand_over_instance_lock(data.path());
  ASSERT_TRUE(entry) << entry.error();
  std::string prefix = std::string(tidewell_app_lib::kHandedOverLock) + "=";
  ASSERT_TRUE(entry->starts_with(prefix)) << *entry;
  int handed = std::stoi(entry->substr(prefix.size()));
  EXPECT_EQ(fcntl(handed, F_GETFD) & FD_CLOEXEC, 0);
  running.reset();

  // A start in the gap runs beside the data, not over it: the restore stays staged.
  EXPECT_FALSE(another_start_is_alone(data.path()));
  {
    SealedShell other(data.path());
    auto stranger = start(other);
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(tidewell_core::backup_restore::pending(data.path()));
    EXPECT_EQ(feed_urls(*stranger), "https://e/kept;https://e/later;");
  }

  // The new process takes the lock over, alone, and applies the restore.
  ASSERT_EQ(setenv(tidewell_app_lib::kHandedOverLock, entry->substr(prefix.size()).c_str(), 1), 0);
  SealedShell next_shell(data.path());
  auto next = start(next_shell);
  unsetenv(tidewell_app_lib::kHandedOverLock);
  ASSERT_TRUE(next);
  EXPECT_FALSE(tidewell_core::backup_restore::pending(data.path()));
  EXPECT_EQ(feed_urls(*next), "https://e/kept;");
  EXPECT_EQ(fcntl(handed, F_GETFD), -1) << "the handed-over descriptor is still open";
  EXPECT_FALSE(another_start_is_alone(data.path()));
  next.reset();
  EXPECT_TRUE(another_start_is_alone(data.path()));
}

// The environment names a descriptor, but not one on the lock file: it is left alone, and the start goes on as any.
TEST(Restart, IgnoresADescriptorThatIsNotTheLock) {
  test_support::TempDir data;
  int other = ::open((data / "unrelated").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  for (std::string value : {std::to_string(other), std::string("x"), std::string("-1"), std::string("999999")}) {
    ASSERT_EQ(setenv(tidewell_app_lib::kHandedOverLock, value.c_str(), 1), 0);
    SealedShell shell(data.path());
    auto app = start(shell);
    EXPECT_TRUE(app) << value;
    EXPECT_NE(fcntl(other, F_GETFD), -1) << value;
  }
  unsetenv(tidewell_app_lib::kHandedOverLock);
  ::close(other);
}

// The descriptor of this process that is open on `file`, or -1.
int descriptor_on(const fs::path& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == file) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// A stale entry names the number that the lock file's own descriptor gets at a start: the start keeps its lock.
TEST(Restart, AStaleEntryNeverCostsTheStartItsLock) {
  test_support::TempDir data;
  int number = -1;
  {
    SealedShell shell(data.path());
    auto first = start(shell);
    ASSERT_TRUE(first);
    number = descriptor_on(data / "instance.lock");
  }
  ASSERT_GE(number, 0);
  // The start's own threads open files too, so the lock file does not get that number every time; a few starts
  // meet the case.
  bool met = false;
  for (int attempt = 0; attempt < 50 && !met; ++attempt) {
    ASSERT_EQ(setenv(tidewell_app_lib::kHandedOverLock, std::to_string(number).c_str(), 1), 0);
    SealedShell shell(data.path());
    auto app = start(shell);
    unsetenv(tidewell_app_lib::kHandedOverLock);
    ASSERT_TRUE(app);
    int got = descriptor_on(data / "instance.lock");
    if (got != number) {
      number = got;  // the next start is likeliest to give the lock file the number this one gave it
      continue;
    }
    met = true;
    EXPECT_FALSE(another_start_is_alone(data.path()));
  }
  EXPECT_TRUE(met) << "the lock file never got the stale number; the case was not met";
}

// A start whose thumbnail clean-up (the first thread it starts) or proxy read (the second) gets no thread stops
// with that reason rather than throwing, and leaves nothing held: the next start goes on as any.
TEST(Restart, AStartThatGetsNoThreadStopsAndTheNextOneStarts) {
  test_support::TempDir data;
  for (int which : {1, 2}) {
    SCOPED_TRACE(which);
    {
      SealedShell shell(data.path());
      auto refused = test_support::RefusedStarts::only(which);
      platform::Expected<std::unique_ptr<Application>, tidewell_app_lib::SetupFailure> app =
          platform::unexpected(tidewell_app_lib::SetupFailure{});
      ASSERT_NO_THROW(app = tidewell_app_lib::set_up(shell));
      ASSERT_FALSE(app);
      EXPECT_EQ(app.error().message, "failed to spawn thread");
    }
    EXPECT_TRUE(another_start_is_alone(data.path()));
    SealedShell shell(data.path());
    EXPECT_TRUE(start(shell));
  }
}

// A set-up step that fails set-up is said as the shell's own failure to run; a step that stops start-up says its
// text alone. Both end the start with the status of a failed start.
TEST(Restart, AFailedSetUpIsSaidAsTheShellsFailureAndAStopByItsTextAlone) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string said_starts;
  };
  const Case cases[] = {
      {"a staged restore that cannot be read",
       [](const fs::path& data) {
         test_support::write_file(data / ".qmbackup-pending" / "restore.json", "not a manifest");
       },
       "Tidewell 运行失败: 备份恢复失败，原数据已保留，请重新打开应用："},
      {"an instance lock that is a folder",
       [](const fs::path& data) { fs::create_directories(data / "instance.lock"); },
       "Tidewell 运行失败: 无法打开实例锁: "},
      {"a database that is a folder", [](const fs::path& data) { fs::create_directories(data / "tidewell.db"); },
       "打开数据库失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir data;
    c.spoil(data.path());
    SealedShell shell(data.path());
    auto refused = tidewell_app_lib::set_up(shell);
    ASSERT_FALSE(refused);
    std::string said = refused.error().said();
    EXPECT_TRUE(said.starts_with(c.said_starts)) << said;
    EXPECT_EQ(said.find("Tidewell 运行失败", 1), std::string::npos) << "said once: " << said;
  }
}

// Restored data that this version cannot set up (here a staged copy whose ledger names every migration beside a
// narrower feeds table, as an older build staged it) would stop every start. The first start on it puts the data
// from before the restore back and says why; the next one starts on that data. Restored data that opens is kept
// for good: a later failure is no longer answered by the old data.
TEST(Restart, RestoredDataThatCannotBeSetUpGivesThePreviousDataBack) {
  test_support::TempDir data, out;
  {
    SealedShell shell(data.path());
    auto running = start(shell);
    ASSERT_TRUE(running);
    ASSERT_TRUE(running->state->store.add_feed_to_folder("https://e/before", std::nullopt));
  }
  fs::path narrow = out / "narrow.db";
  {
    auto store = tidewell_core::store::Store::open(narrow, platform::secrets::file_sealer(out / "key"));
    ASSERT_TRUE(store) << store.error().display();
  }
  {
    auto c = platform::sql::Connection::open(narrow, std::chrono::milliseconds(5000));
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->exec("DROP TABLE feeds; CREATE TABLE feeds (id INTEGER PRIMARY KEY, url TEXT)"));
  }
  fs::path staged = data / ".qmbackup-pending";
  fs::create_directories(staged);
  fs::copy_file(narrow, staged / "data.db");
  tidewell_core::backup::BackupManifest manifest;
  manifest.app_version = "0.2.3";
  manifest.includes.local_storage = true;
  test_support::write_file(staged / "localstorage.json", R"({"theme":"dark"})");
  test_support::write_file(staged / "restore.json", tidewell_core::backup::manifest_json(manifest));

  {
    SealedShell shell(data.path());
    auto refused = tidewell_app_lib::set_up(shell);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().said(),
        "Tidewell 运行失败: 恢复的备份无法打开，已退回恢复前的数据，请重新打开应用：打开数据库失败: Db(表 feeds 缺少列 "
        "title)");
  }
  EXPECT_FALSE(tidewell_core::backup_restore::pending(data.path()));
  EXPECT_FALSE(fs::exists(data / "pending-localstorage.json"));
  {
    SealedShell shell(data.path());
    auto again = start(shell);
    ASSERT_TRUE(again);
    EXPECT_EQ(feed_urls(*again), "https://e/before;");
    ASSERT_TRUE(tidewell_core::backup::export_backup(data.path(), out / "good.qmbackup", false, std::nullopt, "0.2.3"));
    ASSERT_TRUE(tidewell_core::backup_restore::prepare(data.path(), out / "good.qmbackup", shell.sealer()));
  }
  {
    SealedShell shell(data.path());
    ASSERT_TRUE(start(shell));
  }
  EXPECT_FALSE(tidewell_core::backup_restore::restore_unconfirmed(data.path()));
}

}  // namespace
