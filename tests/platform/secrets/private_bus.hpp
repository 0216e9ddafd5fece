#pragma once
// A D-Bus session of the test's own, optionally with an unlocked keyring whose files live in a scratch home, so
// that no test reaches the session or the keyring of the person running it.
#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.hpp"

namespace test_support {

class PrivateBus {
 public:
  explicit PrivateBus(bool with_keyring);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the session came up; otherwise why it did not (a program that is not installed, say).
  const std::string& problem() const { return problem_; }
  const std::string& address() const { return address_; }
  const std::filesystem::path& scratch() const { return root_.path(); }

  // Runs the current test again in a new process of this test program whose session bus is this one; there,
  // `inside()` is true. Gives that run's failure, empty when it passed.
  std::string run_current_test_inside() const;
  static bool inside();

 private:
  TempDir root_;
  std::string problem_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

}  // namespace test_support

// Opens a test that runs on a private bus: outside one, the test starts the bus (with a keyring when asked), runs
// itself again there, passes or fails as that run did, or is skipped when the bus cannot come up.
#define RUN_ON_A_PRIVATE_BUS(with_keyring)                     \
  if (!test_support::PrivateBus::inside()) {                   \
    test_support::PrivateBus bus(with_keyring);                \
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem(); \
    EXPECT_EQ(bus.run_current_test_inside(), "");              \
    return;                                                    \
  }
