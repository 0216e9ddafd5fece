/*
 * Starts a bus daemon, and on request a keyring daemon on that bus, with their files in a scratch
 * directory, then runs the calling test again in a child process pointed at that bus. The
 * constructor reports a failed step through `problem_` and returns early, so a caller checks
 * `problem()` before it uses the address. An environment variable marks the child, which lets
 * `inside()` keep the rerun from starting yet another bus.
 */
#include "tests/platform/secrets/private_bus.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/process/process.hpp"

namespace test_support {
namespace {

constexpr const char* kInside = "QM_TEST_PRIVATE_BUS";

// Starts `argv` (the caller's pipes are close-on-exec) with `environment` added, its standard input from `input` (when
// not negative) and its standard output to `output` (when not negative); everything else goes nowhere.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int input, int output) {
  pid_t pid = fork();
  // The parent leaves here with the child's pid, or with -1 when the fork failed, which `stop`
  // ignores.
  if (pid != 0) return pid;
  int nothing = ::open("/dev/null", O_RDWR);
  // Copies made by dup2 do not inherit close-on-exec, so descriptors 0 to 2 survive the exec while
  // the original pipe ends close.
  dup2(input >= 0 ? input : nothing, 0);
  dup2(output >= 0 ? output : nothing, 1);
  dup2(nothing, 2);
  for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when the exec failed; `_exit` skips the exit handlers and buffered output that
  // the fork copied from the test program.
  _exit(127);
}

bool installed(const std::string& program) {
  // The name travels as `$0`, so the shell never parses it as script text.
  auto found = platform::process::run({"sh", "-c", "command -v \"$0\"", program});
  return found && found->success();
}

void stop(pid_t pid) {
  // Passing -1 on to kill would signal every process this user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

PrivateBus::PrivateBus(bool with_keyring) {
  for (const char* program : {"dbus-daemon", "gdbus"})
    if (!installed(program)) problem_ = std::string(program) + " is not installed";
  if (with_keyring && !installed("gnome-keyring-daemon")) problem_ = "gnome-keyring-daemon is not installed";
  if (!problem_.empty()) return;
  auto home = root_ / "home";
  auto runtime = root_ / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  // No service folders: nothing is started on demand, so no daemon of the real session can come up here.
  std::ofstream(root_ / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << (runtime / "bus").string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow "
         "receive_sender=\"*\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";
  int printed[2];
  if (pipe2(printed, O_CLOEXEC) != 0) {
    problem_ = "no pipe";
    return;
  }
  // With `--nofork` the daemon stays in the process whose pid is kept here, so `stop` ends the
  // daemon itself.
  bus_ = start(
      {"dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(), "--nofork", "--nopidfile", "--print-address=1"},
      {}, -1, printed[1]);
  // While this write end stayed open, the loop below would never see end of file if the daemon
  // died without printing an address.
  close(printed[1]);
  std::string line;
  char c;
  while (read(printed[0], &c, 1) == 1 && c != '\n') line += c;
  close(printed[0]);
  if (line.empty()) {
    problem_ = "dbus-daemon did not start";
    return;
  }
  address_ = line;
  if (!with_keyring) return;
  std::vector<std::string> environment = {
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / ".local/share").string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "XDG_CACHE_HOME=" + (home / ".cache").string(),
      "XDG_RUNTIME_DIR=" + runtime.string(),
      "DBUS_SESSION_BUS_ADDRESS=" + address_,
  };
  int password[2];
  if (pipe2(password, O_CLOEXEC) != 0) {
    problem_ = "no pipe";
    return;
  }
  keyring_ =
      start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, environment, password[0], -1);
  close(password[0]);
  (void)!write(password[1], "quillmoor-test", 14);
  // The password has no newline; closing the last write end is what marks its end for the daemon.
  close(password[1]);
  // The daemon runs in the background, so wait up to 20 seconds for its name to appear on the bus.
  auto up = platform::process::run({"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "gdbus", "wait", "--session",
                                    "--timeout", "20", "org.freedesktop.secrets"});
  if (!up || !up->success()) problem_ = "the keyring did not come up on the private bus";
}

PrivateBus::~PrivateBus() {
  // The keyring goes first, while its bus still runs; `root_` is destroyed only after both have
  // been waited for.
  stop(keyring_);
  stop(bus_);
}

bool PrivateBus::inside() {
  const char* flag = std::getenv(kInside);
  return flag && std::string(flag) == "1";
}

std::string PrivateBus::run_current_test_inside() const {
  // The link is resolved here because inside `env` the same path would name `env` itself.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  platform::process::Options options;
  options.timeout = std::chrono::milliseconds(180'000);  // a hang fails the test instead of stopping the run
  auto ran = platform::process::run(
      {"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, std::string(kInside) + "=1", self, filter}, options);
  if (!ran) return ran.error();
  // Exit code 0 is not enough: a run whose test was skipped also succeeds, but reports 0 tests
  // passed.
  if (ran->success() && ran->out.find("[  PASSED  ] 1 test") != std::string::npos) return "";
  return (ran->timed_out ? "timed out\n" : "") + ran->out + ran->err;
}

}  // namespace test_support
