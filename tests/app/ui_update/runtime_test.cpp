/*
 * Drives the update runtime through whole lifecycles in a temporary folder: one Runtime stages a
 * signed package, the next one opened on the same folder promotes it to a trial, and the trial is
 * then confirmed or rolled back. Reopening plays the part of an application restart, so state
 * passes between steps through the files in that folder. A Runtime holds the folder's lock while
 * it lives, which is why the staging instance has to be destroyed before the next open. Several
 * tests put a directory or a pipe where a file belongs to make one start-up step fail.
 */
#include "app/ui_update/runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/ui_update/assets.hpp"
#include "app/ui_update/watchdog.hpp"
#include "tests/support/data_shell.hpp"
#include "tests/support/refused_starts.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ui_package.hpp"

namespace {

using namespace test_support;
using tidewell_app_lib::ui_update::Lifecycle;
using tidewell_app_lib::ui_update::Runtime;

// A file that cannot be opened yields an empty string, so its absence shows up in the caller's
// comparison.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct UiUpdateRuntime : ::testing::Test {
  // Has to stay declared before `dir`, whose initialiser reads it.
  TempDir tmp;
  Signer signer;
  std::filesystem::path dir = tmp / "ui-updates";
  // Each call acts as a new start on the same folder with the same key, so packages signed by
  // `signer` stay acceptable across reopenings.
  Runtime open() { return Runtime::open(dir, "0.2.3", signer.public_key_text()); }
};

TEST_F(UiUpdateRuntime, InstallTrialConfirm) {
  {
    // The enclosing block ends this instance and releases its lock; without that, the open below
    // would be a second instance and could not promote the package.
    auto rt = open();
    auto staged = rt.stage(build_package(signer, {}));
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->pending_version, "0.3.0");
    EXPECT_TRUE(staged->restart_required);
    EXPECT_FALSE(std::filesystem::exists(dir / "package.tmp"));
  }
  auto rt = open();
  ASSERT_TRUE(rt.running_package());
  EXPECT_TRUE(rt.lifecycle().trial);
  EXPECT_EQ(rt.status().running_revision, 1u);
  // Revision 0 means the built-in interface. Revision 1 is running, so this confirmation names the
  // wrong one and must leave the trial open.
  EXPECT_FALSE(rt.confirm(0));
  ASSERT_TRUE(rt.confirm(1));
  EXPECT_FALSE(Lifecycle::load(dir).trial);
  // Nothing to roll back is a successful result holding false, not an error.
  EXPECT_EQ(*rt.failed_boot(), false);
}

TEST_F(UiUpdateRuntime, UnconfirmedTrialIsRolledBackAndStaysRefused) {
  std::string bytes = build_package(signer, {});
  { ASSERT_TRUE(open().stage(bytes)); }
  auto rt = open();
  ASSERT_TRUE(rt.running_package());
  auto rolled = rt.failed_boot();
  // The outer test says the call succeeded, the inner one that a rollback took place.
  ASSERT_TRUE(rolled && *rolled);
  EXPECT_FALSE(rt.running_package());
  EXPECT_EQ(rt.status().rollback_reason, "新界面启动超时，已自动恢复 / UI startup timed out; restored working version");
  // Rolling back does not give the revision back: the highest one seen is still 1, so offering
  // revision 1 again is refused.
  auto again = rt.stage(bytes);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "该资源包已使用或版本较旧 / This update was already installed or is older");
}

// A watchdog that gets no thread says so, and the trial that it leaves unjudged is rolled back at the next start.
TEST_F(UiUpdateRuntime, WatchdogWithoutAThreadIsReportedAndTheNextStartRollsBack) {
  { ASSERT_TRUE(open().stage(build_package(signer, {}))); }
  auto slot = std::make_shared<tidewell_app_lib::ui_update::RuntimeSlot>();
  // The slot now owns the runtime and with it the lock, until the reset further down.
  slot->runtime.emplace(open());
  ASSERT_TRUE(slot->runtime->lifecycle().trial);
  DataShell shell(tmp.path());
  {
    auto refused = RefusedStarts::all();
    ::testing::internal::CaptureStderr();
    tidewell_app_lib::ui_update::start_watchdog(slot, shell, std::chrono::seconds(1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "UI boot watchdog could not start: no thread to run it; an unconfirmed UI is rolled back at the next "
              "start\n");
  }
  EXPECT_TRUE(slot->runtime->lifecycle().trial);
  // Releases the lock first; otherwise `next` would report another instance instead of the
  // unfinished trial.
  slot->runtime.reset();
  auto next = open();
  EXPECT_FALSE(next.running_package());
  EXPECT_EQ(next.status().rollback_reason,
            "上次界面启动未完成，已恢复可用版本 / Previous UI did not finish starting; restored working version");
}

TEST_F(UiUpdateRuntime, TamperedStoredPackageIsRejectedAtStart) {
  { ASSERT_TRUE(open().stage(build_package(signer, {}))); }
  auto stored = dir / "ui-1.qmupdate";
  std::string bytes = read(stored);
  // Flipping one bit keeps the file's length, so only its content can give the change away.
  bytes[bytes.size() / 2] ^= 1;
  // The temporary stream is destroyed at the end of this statement, which flushes the bytes before
  // the runtime opens the file.
  std::ofstream(stored, std::ios::binary | std::ios::trunc) << bytes;
  auto rt = open();
  EXPECT_FALSE(rt.running_package());
  EXPECT_TRUE(rt.status().rollback_reason->starts_with("资源包不可用，已恢复 / Update rejected: "));
}

TEST_F(UiUpdateRuntime, SecondInstanceServesBuiltInAndChangesNothing) {
  auto first = open();
  // `first` is still alive and holds the lock, so this open falls back to the built-in interface.
  auto second = open();
  EXPECT_FALSE(second.status().enabled);
  EXPECT_EQ(
      second.status().rollback_reason,
      "小更新暂不可用，使用内置界面 / Using bundled UI: 另一个窗口正在管理更新 / Another instance is managing updates");
  for (auto error :
       {second.set_enabled(true).error(), second.rollback().error(), second.stage(build_package(signer, {})).error()})
    EXPECT_EQ(error, "当前实例无法写入更新 / Updates are unavailable in this instance");
  // Revision 0 is what this instance serves, so confirming it succeeds even though nothing can be
  // written.
  EXPECT_TRUE(second.confirm(0));
  EXPECT_TRUE(Lifecycle::load(dir).enabled);  // without the lock nothing is written
}

// A start whose save failed still holds the lock: this instance goes on changing the state, and each save writes
// the fallback's `enabled` false with it until the user switches updates on again.
TEST_F(UiUpdateRuntime, FallbackWithTheLockStillChangesTheState) {
  { ASSERT_TRUE(open().stage(build_package(signer, {}))); }
  // A directory under the temporary file's name makes the start-up save fail, while the promotion
  // to a trial has already happened in memory.
  std::filesystem::create_directories(dir / "state.tmp");
  auto rt = open();
  EXPECT_FALSE(rt.status().enabled);
  ASSERT_TRUE(rt.lifecycle().trial);
  std::filesystem::remove(dir / "state.tmp");

  auto rolled = rt.failed_boot();
  ASSERT_TRUE(rolled) << rolled.error();
  EXPECT_TRUE(*rolled);
  Lifecycle stored = Lifecycle::load(dir);
  EXPECT_FALSE(stored.enabled);
  EXPECT_FALSE(stored.trial);
  // The trial was the first package installed, so there is no previous one to return to and the
  // built-in interface remains.
  EXPECT_FALSE(stored.active);

  ASSERT_TRUE(rt.rollback());
  EXPECT_FALSE(Lifecycle::load(dir).enabled);
  // Revision 1 is spent, so revision 2 is offered to make sure the refusal comes from the disabled
  // switch and not from the revision check.
  auto staged = rt.stage(build_package(signer, {.revision = 2}));
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "小更新已关闭 / UI updates are disabled");

  auto on = rt.set_enabled(true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->enabled);
  EXPECT_TRUE(Lifecycle::load(dir).enabled);
  EXPECT_TRUE(rt.stage(build_package(signer, {.revision = 2})));
}

TEST_F(UiUpdateRuntime, DamagedStateNeverStopsStartUp) {
  std::filesystem::create_directories(dir);
  // The last entry is well-formed JSON, but its top level is an array and not an object, which
  // counts as damage too.
  for (std::string content : {std::string(), std::string("{"), std::string(16'385, ' '), std::string("[1]")}) {
    std::ofstream(dir / "state.json", std::ios::binary | std::ios::trunc) << content;
    auto rt = open();
    // Damage falls back to the defaults, in which updates are enabled, unlike a failed lock or
    // save, which turns them off.
    EXPECT_TRUE(rt.status().enabled);
    EXPECT_EQ(rt.status().rollback_reason, tidewell_app_lib::ui_update::kInvalidState);
  }
}

// A pipe where the runtime keeps its lock, its state or the state's temporary file is never waited on: the start
// goes on with the built-in interface and says why. A pipe in the state's place is replaced by the state saved.
TEST_F(UiUpdateRuntime, PipesInTheUpdatesFolderNeverHoldTheStart) {
  struct Case {
    const char* name;
    std::string reason;
    // Whether the pipe is still in place after the start.
    bool stays = true;
  } cases[] = {
      {"running.lock",
       "小更新暂不可用，使用内置界面 / Using bundled UI: " + (dir / "running.lock").string() + ": not a regular file"},
      {"state.tmp", "小更新暂不可用，使用内置界面 / Using bundled UI: not a regular file"},
      {"state.json", tidewell_app_lib::ui_update::kInvalidState, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's pipe, so that each start meets exactly one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / c.name).c_str(), 0600), 0);
    auto rt = open();
    EXPECT_EQ(rt.status().running_revision, 0u);
    EXPECT_EQ(rt.status().rollback_reason, c.reason);
    EXPECT_EQ(std::filesystem::is_fifo(dir / c.name), c.stays);
  }
  // A pipe where the folder itself belongs.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(::mkfifo(dir.c_str(), 0600), 0);
  auto rt = open();
  EXPECT_EQ(rt.status().running_revision, 0u);
  EXPECT_EQ(rt.status().rollback_reason,
            "小更新暂不可用，使用内置界面 / Using bundled UI: Not a directory (os error 20)");
  EXPECT_TRUE(std::filesystem::is_fifo(dir));
}

TEST_F(UiUpdateRuntime, ConfirmingBuiltInEndsTheTrial) {
  { ASSERT_TRUE(open().stage(build_package(signer, {}))); }
  // The start-up save fails after the promotion: the built-in interface is served with the trial set.
  std::filesystem::create_directories(dir / "state.tmp");
  auto rt = open();
  EXPECT_FALSE(rt.running_package());
  ASSERT_TRUE(rt.lifecycle().trial);
  // The promoted package is revision 1, but the built-in interface is being served, so only
  // revision 0 can be confirmed.
  EXPECT_EQ(rt.confirm(1).error(), "界面版本已经改变 / UI revision changed");
  // While the state cannot be saved the confirmation fails and changes nothing.
  auto refused = rt.confirm(0);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  // A failed save must not end the trial in memory either, or the retry below would have nothing
  // left to confirm.
  EXPECT_TRUE(rt.lifecycle().trial);

  std::filesystem::remove(dir / "state.tmp");
  auto confirmed = rt.confirm(0);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_FALSE(rt.lifecycle().trial);
  EXPECT_FALSE(Lifecycle::load(dir).trial);
  // The watchdog then finds nothing to roll back.
  auto rolled = rt.failed_boot();
  ASSERT_TRUE(rolled) << rolled.error();
  EXPECT_FALSE(*rolled);
}

TEST_F(UiUpdateRuntime, StateFileFormat) {
  Lifecycle state;
  state.active = tidewell_app_lib::ui_update::Installed{"0.2.3", 12};
  state.highest_revision = 12;
  ASSERT_TRUE(state.save(dir));
  // Pins the exact bytes: key order, two-space indentation, null for absent values and no final
  // line feed.
  EXPECT_EQ(read(dir / "state.json"),
            "{\n  \"enabled\": true,\n  \"active\": {\n    \"version\": \"0.2.3\",\n    \"revision\": 12\n  },\n"
            "  \"previous\": null,\n  \"pending\": null,\n  \"trial\": false,\n  \"highestRevision\": 12,\n"
            "  \"rollbackReason\": null\n}");
  EXPECT_FALSE(std::filesystem::exists(dir / "state.tmp"));
}

TEST_F(UiUpdateRuntime, AssetsComeFromRunningPackageOnly) {
  auto slot = std::make_shared<tidewell_app_lib::ui_update::RuntimeSlot>();
  // With no runtime in the slot, no answer can come from a package.
  EXPECT_FALSE(tidewell_app_lib::ui_update::local_asset(slot, "/index.html").from_package);
  { ASSERT_TRUE(open().stage(build_package(signer, {}))); }
  slot->runtime.emplace(open());
  // The doubled leading slash still finds the package's index.html.
  auto page = tidewell_app_lib::ui_update::local_asset(slot, "//index.html");
  ASSERT_TRUE(page.from_package);
  EXPECT_EQ(page.bytes, "<html>pkg</html>");
  auto missing = tidewell_app_lib::ui_update::local_asset(slot, "/favicon.ico");
  // A path the running package lacks is still answered on its behalf, without bytes, which keeps
  // it distinct from having no package at all.
  EXPECT_TRUE(missing.from_package);
  EXPECT_FALSE(missing.bytes);
}

}  // namespace
