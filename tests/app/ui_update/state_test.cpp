/*
 * Checks Lifecycle on its own, without a runtime: how strictly it reads state.json, and what boot
 * and stage do to its fields. The first test writes file contents and loads them; the second fills
 * the fields by hand and follows the transitions in memory.
 */
#include "app/ui_update/state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_app_lib::ui_update::Installed;
using tidewell_app_lib::ui_update::kInvalidState;
using tidewell_app_lib::ui_update::Lifecycle;

// Missing and unknown keys are accepted, but a repeated key, a wrong type or text after the object
// rejects the whole file.
TEST(UiUpdateState, ReadsTheFileStrictly) {
  struct Case {
    const char* content;
    bool valid;
  };
  const Case cases[] = {
      {"{}", true},
      {R"({"enabled":false,"other":[1,{"x":null}]})", true},
      {R"( {"active":{"version":"1.0.0","revision":3,"extra":1}} )", true},
      {R"({"active":{"version":"1.0.0"}})", false},
      {R"({"active":{"version":"1.0.0","revision":3,"revision":4}})", false},
      {R"({"trial":false,"trial":false})", false},
      {R"({"enabled":null})", false},
      {R"({"highestRevision":1.0})", false},
      {R"({"highestRevision":-1})", false},
      {R"({"rollbackReason":5})", false},
      {R"({} x)", false},
  };
  test_support::TempDir tmp;
  for (const auto& c : cases) {
    std::ofstream(tmp / "state.json", std::ios::binary | std::ios::trunc) << c.content;
    auto state = Lifecycle::load(tmp.path());
    // No valid case sets a reason itself, so the presence of one marks a rejected file.
    EXPECT_EQ(state.rollback_reason.has_value(), !c.valid) << c.content;
    if (!c.valid) {
      EXPECT_EQ(*state.rollback_reason, kInvalidState) << c.content;
    }
  }
  // A missing file is not damage and leaves no reason.
  EXPECT_FALSE(Lifecycle::load(tmp / "absent").rollback_reason);
}

TEST(UiUpdateState, BootRollsBackATrialBeforeAnyPromotion) {
  Lifecycle s;
  s.previous = Installed{"1.0.0", 1};
  s.active = Installed{"1.1.0", 2};
  s.pending = Installed{"1.2.0", 3};
  s.trial = true;
  s.highest_revision = 3;
  // The trial flag still set means 1.1.0 was never confirmed, so boot returns to 1.0.0 and drops
  // the pending 1.2.0 instead of promoting it.
  EXPECT_EQ(s.boot(), (Installed{"1.0.0", 1}));
  EXPECT_FALSE(s.pending);
  EXPECT_FALSE(s.previous);
  EXPECT_FALSE(s.trial);
  // The rolled-back revisions stay spent.
  EXPECT_FALSE(s.stage(Installed{"1.1.0", 2}));
  EXPECT_EQ(s.stage(Installed{"1.1.0", 2}).error(),
            "该资源包已使用或版本较旧 / This update was already installed or is older");

  Lifecycle off;
  off.enabled = false;
  off.active = Installed{"1.0.0", 1};
  off.pending = Installed{"1.1.0", 2};
  EXPECT_EQ(off.boot(), std::nullopt);
  EXPECT_EQ(off.pending, (Installed{"1.1.0", 2}));
  EXPECT_EQ(off.stage(Installed{"1.2.0", 9}).error(), "小更新已关闭 / UI updates are disabled");
  // The refused revision 9 is not recorded as used.
  EXPECT_EQ(off.highest_revision, 0u);
}

}  // namespace
