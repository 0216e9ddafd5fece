// Refreshes through real proxy programs started by the test: tinyproxy for HTTP and microsocks for SOCKS5.
// The proxy is set the way the user sets it (stored, sealed when it holds a password, then applied to the
// fetcher), so these tests cover the path from the setting to the wire.
//
// Loopback names and 127.0.0.0/8 always go direct, so the feed is addressed as [::ffff:127.0.0.1]: the same
// loopback server under an address outside that list, which a proxy can reach without resolving any name.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/feed/proxy_setting.hpp"
#include "core/feed/refresh.hpp"
#include "platform/http/client.hpp"
#include "platform/http/proxy.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_proxy.hpp"

extern char** environ;

namespace {

using test_support::read_file;

using tidewell_core::feed::FeedOutcome;
using tidewell_core::feed::Fetcher;
using tidewell_core::store::Store;
using namespace test_support;

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// A loopback port that nothing listens on at the moment of asking.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A proxy program running for one test on a free loopback port, its output in `log`. The port is chosen
// before the program binds it, so a start that loses the port to another process is tried again on another.
class ProxyProcess {
 public:
  using Arguments = std::function<std::vector<std::string>(uint16_t port)>;

  ProxyProcess(const std::string& program, const Arguments& arguments, std::filesystem::path log)
      : log_(std::move(log)) {
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
      uint16_t port = free_port();
      if (start(program, arguments(port)) && wait_listening(port)) port_ = port;
    }
  }
  ~ProxyProcess() { stop(); }
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  uint16_t port() const { return port_; }  // 0: the program never listened
  std::string log() const { return read_file(log_); }

 private:
  bool start(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }

  // Polls until the port accepts, the program exits, or five seconds pass.
  bool wait_listening(uint16_t port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      if (accepts(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return false;
  }

  void stop() {
    if (!pid_) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

  std::filesystem::path log_;
  pid_t pid_ = 0;
  uint16_t port_ = 0;
};

std::string feed_xml() {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Proxied</title>"
         "<item><guid>p1</guid><title>First</title><description>one</description></item>"
         "<item><guid>p2</guid><title>Second</title><description>two</description></item>"
         "</channel></rss>";
}

// The user's store and fetcher, the feed's origin, and the requests that reached it.
class ProxyServers : public ::testing::Test {
 protected:
  void TearDown() override { platform::http::set_proxy_url(std::nullopt); }

  // Stores the proxy as the manual setting and applies it, as the proxy commands do.
  void use_proxy(const std::string& url) {
    ASSERT_TRUE(tidewell_core::feed::store_proxy_url(store, url));
    ASSERT_TRUE(store.set_setting("proxy_mode", "manual"));
    auto applied = tidewell_core::feed::apply_proxy_setting(store, &fetcher);
    ASSERT_TRUE(applied) << applied.error().display();
  }

  int64_t add_feed() {
    std::string url = "http://[::ffff:127.0.0.1]:" + std::to_string(origin.port()) + "/feed.xml";
    return *store.write<int64_t>([&](platform::sql::Connection& c) -> platform::sql::Result<int64_t> {
      auto done = c.execute("INSERT INTO feeds (url, created_at) VALUES (?, 1)", url);
      if (!done) return platform::unexpected(done.error());
      return *c.scalar("SELECT id FROM feeds WHERE url = ?", url).value();
    });
  }

  FeedOutcome refresh(int64_t feed_id) {
    return tidewell_core::feed::refresh_feed(store, fetcher, **store.get_feed(feed_id));
  }

  // How a refresh through `proxy` ends. Without `error_part`, `error` is the whole error text; with it, `error`
  // is our prefix and `error_part` a piece of libcurl's text after it.
  struct ProxyCase {
    std::string proxy;
    FeedOutcome::Kind kind;
    std::string error;
    std::string error_part = {};
  };

  // Refreshes a new feed through each case's proxy and removes it again. A failure counts once against the
  // feed, a success brings both articles, and no error text shows a password.
  void refresh_through(const std::vector<ProxyCase>& cases) {
    for (const ProxyCase& c : cases) {
      SCOPED_TRACE(c.proxy);
      bool fetched = c.kind == FeedOutcome::Kind::Fetched;
      use_proxy(c.proxy);
      int64_t feed = add_feed();
      auto outcome = refresh(feed);
      EXPECT_EQ(outcome.kind, c.kind);
      if (c.error_part.empty()) {
        EXPECT_EQ(outcome.error, c.error);
      } else {
        EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << outcome.error;
        EXPECT_NE(outcome.error.find(c.error_part), std::string::npos) << outcome.error;
      }
      EXPECT_EQ(outcome.new_articles, fetched ? 2 : 0);
      for (const char* secret : {"s3cret", "wrong"})
        EXPECT_EQ(outcome.error.find(secret), std::string::npos) << outcome.error;
      EXPECT_EQ((*store.get_feed(feed))->fail_count, fetched ? 0 : 1);
      ASSERT_TRUE(store.remove_feed(feed));
    }
  }

  std::vector<std::string> via_headers() {
    std::lock_guard lock(mutex);
    return via;
  }

  TempDir dir;
  Store store = *Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  Fetcher fetcher = *Fetcher::create();
  std::mutex mutex;
  std::vector<std::string> via;  // the Via header of each request, "-" when absent
  HttpServer origin{[this](const HttpRequest& r) {
    {
      std::lock_guard lock(mutex);
      via.push_back(r.header("via").value_or("-"));
    }
    HttpResponse response;
    response.headers = {{"Content-Type", "application/rss+xml"}};
    response.body = feed_xml();
    return response;
  }};
};

TEST_F(ProxyServers, RefreshesThroughTinyproxyWithItsCredentials) {
  auto program = find_program("tinyproxy");
  if (!program) GTEST_SKIP() << "tinyproxy is not installed (scripts/test installs tinyproxy-bin)";
  ProxyProcess proxy(
      *program,
      [&](uint16_t port) {
        std::ofstream(dir / "tinyproxy.conf") << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\n"
                                              << "LogFile \"" << (dir / "tinyproxy.log").string() << "\"\n"
                                              << "LogLevel Connect\nMaxClients 8\nAllow 127.0.0.1\n"
                                              << "ViaProxyName \"qm-test-proxy\"\nBasicAuth reader s3cret\n";
        return std::vector<std::string>{"-d", "-c", (dir / "tinyproxy.conf").string()};
      },
      dir / "tinyproxy.out");
  ASSERT_NE(proxy.port(), 0) << read_file(dir / "tinyproxy.out") << read_file(dir / "tinyproxy.log");
  const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());

  ASSERT_NO_FATAL_FAILURE(refresh_through({
      {"http://reader:wrong" + at, FeedOutcome::Kind::Failed, "HTTP 状态异常: 401"},
      {"http://127.0.0.1:" + std::to_string(proxy.port()), FeedOutcome::Kind::Failed, "HTTP 状态异常: 407"},
      {"http://reader:s3cret" + at, FeedOutcome::Kind::Fetched, ""},
  }));
  // Only the accepted request reached the origin, and it came by way of the proxy.
  ASSERT_EQ(via_headers().size(), 1u);
  EXPECT_NE(via_headers()[0].find("qm-test-proxy"), std::string::npos) << via_headers()[0];
  std::string log = read_file(dir / "tinyproxy.log");
  EXPECT_NE(log.find("GET http://[::ffff:7f00:1]:" + std::to_string(origin.port()) + "/feed.xml"), std::string::npos)
      << log;
}

TEST_F(ProxyServers, HttpsFeedsTunnelThroughTinyproxy) {
  auto program = find_program("tinyproxy");
  if (!program) GTEST_SKIP() << "tinyproxy is not installed (scripts/test installs tinyproxy-bin)";
  // tinyproxy hands its tunnels to an upstream that ends TLS for a name of our own, so nothing resolves it.
  // The fetcher trusts only the system's authorities; this client trusts the upstream's instead.
  const std::string host = "feeds.example.invalid";
  TlsProxy upstream(host, origin.port());
  std::string upstream_address = upstream.proxy_url().substr(std::string("http://").size());
  ProxyProcess proxy(
      *program,
      [&](uint16_t port) {
        std::ofstream(dir / "tinyproxy.conf") << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\n"
                                              << "LogFile \"" << (dir / "tinyproxy.log").string() << "\"\n"
                                              << "LogLevel Connect\nMaxClients 8\nAllow 127.0.0.1\n"
                                              << "BasicAuth reader s3cret\nUpstream http " << upstream_address << "\n";
        return std::vector<std::string>{"-d", "-c", (dir / "tinyproxy.conf").string()};
      },
      dir / "tinyproxy.out");
  ASSERT_NE(proxy.port(), 0) << read_file(dir / "tinyproxy.out") << read_file(dir / "tinyproxy.log");
  auto client_for = [&](const std::string& password) {
    return platform::http::Client(platform::http::ClientOptions{
        .proxy = "http://reader:" + password + "@127.0.0.1:" + std::to_string(proxy.port()),
        .certificate_authority = upstream.authority_pem()});
  };

  auto refused = client_for("wrong").get("https://" + host + "/feed.xml");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("CONNECT tunnel failed"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("wrong"), std::string::npos) << refused.error();
  EXPECT_TRUE(upstream.targets().empty());

  auto fetched = client_for("s3cret").get("https://" + host + "/feed.xml");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, feed_xml());
  // The proxy's own reply to CONNECT is no part of the feed's response.
  EXPECT_EQ(fetched->header("proxy-agent"), std::nullopt);
  EXPECT_EQ(fetched->header("content-type"), "application/rss+xml");
  EXPECT_EQ(upstream.targets(), std::vector<std::string>{host + ":443"});
  EXPECT_NE(read_file(dir / "tinyproxy.log").find("CONNECT " + host + ":443"), std::string::npos)
      << read_file(dir / "tinyproxy.log");
}

TEST_F(ProxyServers, RefreshesThroughMicrosocksWithItsCredentials) {
  auto program = find_program("microsocks");
  if (!program) GTEST_SKIP() << "microsocks is not installed (scripts/test installs it)";
  ProxyProcess proxy(
      *program,
      [](uint16_t port) {
        return std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(port), "-u", "reader", "-P", "s3cret"};
      },
      dir / "microsocks.log");
  ASSERT_NE(proxy.port(), 0) << proxy.log();
  const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());

  const std::string refused = "网络请求失败: ";
  ASSERT_NO_FATAL_FAILURE(refresh_through({
      {"socks5h://reader:wrong" + at, FeedOutcome::Kind::Failed, refused, "rejected by the SOCKS5 server"},
      {"socks5://127.0.0.1:" + std::to_string(proxy.port()), FeedOutcome::Kind::Failed, refused,
       "No authentication method was acceptable"},
      {"socks5://reader:s3cret" + at, FeedOutcome::Kind::Fetched, ""},
      {"socks5h://reader:s3cret" + at, FeedOutcome::Kind::Fetched, ""},
  }));
  // Both accepted refreshes reached the origin through the proxy, the refused ones not at all.
  EXPECT_EQ(via_headers().size(), 2u);
  std::string tunnel = "connected to ::ffff:127.0.0.1:" + std::to_string(origin.port());
  std::string log = proxy.log();
  size_t tunnels = 0;
  for (size_t pos = log.find(tunnel); pos != std::string::npos; pos = log.find(tunnel, pos + 1)) ++tunnels;
  EXPECT_EQ(tunnels, 2u) << log;
}

TEST_F(ProxyServers, AProxyThatIsDownFailsTheRefreshWithoutGoingDirect) {
  const std::string port = std::to_string(free_port());
  std::vector<ProxyCase> cases;
  for (const std::string scheme : {"http", "socks5", "socks5h"})
    cases.push_back({scheme + "://reader:s3cret@127.0.0.1:" + port, FeedOutcome::Kind::Failed,
                     "网络请求失败: ", "127.0.0.1 port " + port});
  ASSERT_NO_FATAL_FAILURE(refresh_through(cases));
  EXPECT_EQ(origin.requests(), 0);
}

}  // namespace
