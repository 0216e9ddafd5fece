/*
 * Runs one shell script twice through `run`, first with no time-out and then with one shorter than
 * the script, and checks exit code and captured output.
 */
#include "platform/process/process.hpp"

#include <gtest/gtest.h>

namespace {

using platform::process::Options;
using platform::process::run;

TEST(Process, WaitsForTheChildUnlessItsTimeOutEndsIt) {
  const char* script = "echo started; sleep 0.3; echo done >&2; exit 3";
  Options unbounded;
  unbounded.timeout = std::nullopt;
  auto whole = run({"sh", "-c", script}, unbounded);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->exit_code, 3);
  EXPECT_FALSE(whole->timed_out);
  EXPECT_EQ(whole->out, "started\n");
  EXPECT_EQ(whole->err, "done\n");

  Options bounded;
  bounded.timeout = std::chrono::milliseconds(50);
  auto cut = run({"sh", "-c", script}, bounded);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_TRUE(cut->timed_out);
  EXPECT_EQ(cut->exit_code, std::nullopt);
  // The cut at 50 ms falls inside the 0.3 s sleep, before the script writes to standard error.
  EXPECT_EQ(cut->err, "");
}

}  // namespace
