// The built program, started where there is no display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The program beside this test program in the build tree.
fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "shell" / "quillmoor"; }

// Each case starts the built program as a child with its own environment, then checks the exit
// status, the last line of standard error and that no data directory appeared.
TEST(NoDisplay, TheProgramSaysItCouldNotRunAndEndsWithTheStatusOfAFailedStart) {
  ASSERT_TRUE(fs::exists(program())) << program() << " is built with the tests";
  test_support::TempDir scratch;
  // A display on the loopback that takes the connection and never answers it.
  int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(mute, 0);
  // X11 display N on a TCP host is port 6000 + N, so this range tries ports 13400 to 13599, and
  // display 7400 means port 13400.
  int number = 7400;
  for (; number < 7600; ++number) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(6000 + number));
    // A failed bind leaves the socket unbound, so the same one can be tried on the next port.
    if (::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
  }
  ASSERT_LT(number, 7600) << "no free display port on the loopback";
  // Listening without calling accept is enough: the kernel completes the connection from the
  // backlog, and the client then waits for a reply that does not come.
  ASSERT_EQ(::listen(mute, 8), 0);
  std::string silent = "127.0.0.1:" + std::to_string(number);
  struct Case {
    const char* name;
    std::string display;  // what the environment names, if anything
    std::string said;     // the last line on standard error
  } cases[] = {
      {"no display named", "", "Tidewell 运行失败: cannot open display"},
      {"a display that does not exist", ":7391", "Tidewell 运行失败: cannot open display :7391"},
      {"a display that never answers", silent,
       "Tidewell 运行失败: cannot open display " + silent + ": it did not answer within 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The inherited display variables are removed so that only the case decides what is tried, and
    // the home and XDG directories point into the scratch directory to keep the user's own files
    // out of it.
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "-u",
                                     "DISPLAY",
                                     "GDK_BACKEND=x11",
                                     "QUILLMOOR_TEST_PROFILE=no-display",
                                     "QUILLMOOR_TEST_DISPLAY_WAIT_MS=500",
                                     "HOME=" + scratch.path().string(),
                                     "XDG_DATA_HOME=" + (scratch / "data").string(),
                                     "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                                     "XDG_CACHE_HOME=" + (scratch / "cache").string()};
    // Has to come before the program path, because env takes the first argument that is neither an
    // option nor an assignment as the command.
    if (!c.display.empty()) argv.push_back("DISPLAY=" + c.display);
    argv.push_back(program().string());
    auto ran = platform::process::run(argv);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, 101) << ran->err;
    std::string err = ran->err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    // Trailing newlines are gone by now, so the last one left ends the line before. With a single
    // line rfind gives npos, and npos + 1 wraps to 0, which takes the whole text.
    EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.said) << ran->err;
    // The scratch directory is shared by the cases, so a directory left by one would also fail
    // those after it.
    EXPECT_FALSE(fs::exists(scratch / "data")) << "nothing is set up without a display";
  }
  ::close(mute);
}

}  // namespace
