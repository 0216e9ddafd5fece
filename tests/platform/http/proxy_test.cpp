#include "platform/http/proxy.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/environment.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using platform::http::detect_system_proxy;
using platform::http::normalize_proxy_url;

TEST(Proxy, NormalisesUsableProxyUrlsOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"proxy.lan:3128", "http://proxy.lan:3128/"},
      {" http://u:p%40ss@proxy.lan:8080 ", "http://u:p%40ss@proxy.lan:8080/"},
      {"https://proxy.lan", "https://proxy.lan/"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"socks5h://proxy.lan:1080", "socks5h://proxy.lan:1080"},
      {"ftp://proxy.lan:21", std::nullopt},
      {"socks4://proxy.lan:1080", std::nullopt},
      {"http://", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_proxy_url(input), expected) << input;
}

using test_support::Environment;

const char* const kVariables[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};

// A stand-in for the desktop's settings tool that prints `output` and exits with `status`.
void fake_gsettings(Environment& env, const test_support::TempDir& dir, const std::string& output, int status = 0) {
  auto path = dir / "gsettings";
  std::ofstream(path) << "#!/bin/sh\ncat <<'END'\n" << output << "END\nexit " << status << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  env.set("PATH", dir.path().string() + ":/usr/bin:/bin");
}

TEST(Proxy, DetectsTheFirstNonEmptyVariable) {
  Environment env;
  test_support::TempDir dir;
  fake_gsettings(env, dir, "");
  for (const char* name : kVariables) env.set(name, std::nullopt);
  EXPECT_EQ(detect_system_proxy(), std::nullopt);
  env.set("all_proxy", "socks5h://last:1080");
  EXPECT_EQ(detect_system_proxy(), "socks5h://last:1080");
  env.set("http_proxy", "http://middle:3128");
  env.set("HTTPS_PROXY", "  ");
  EXPECT_EQ(detect_system_proxy(), "http://middle:3128");
  env.set("https_proxy", "http://first:8080");
  EXPECT_EQ(detect_system_proxy(), "http://first:8080");
}

TEST(Proxy, FallsBackToTheDesktopsManualProxy) {
  Environment env;
  test_support::TempDir dir;
  for (const char* name : kVariables) env.set(name, std::nullopt);
  const std::string base =
      "org.gnome.system.proxy ignore-hosts ['localhost']\n"
      "org.gnome.system.proxy.socks host 'socks.lan'\n"
      "org.gnome.system.proxy.socks port 1080\n";
  struct Case {
    std::string output;
    int status;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"org.gnome.system.proxy mode 'manual'\n" + base, 0, "socks5://socks.lan:1080"},
      {"org.gnome.system.proxy mode 'manual'\norg.gnome.system.proxy.http host 'web.lan'\n"
       "org.gnome.system.proxy.http port 3128\n" +
           base,
       0, "http://web.lan:3128"},
      {"org.gnome.system.proxy mode 'manual'\norg.gnome.system.proxy.https host 'tls.lan'\n"
       "org.gnome.system.proxy.https port 8443\norg.gnome.system.proxy.http host 'web.lan'\n"
       "org.gnome.system.proxy.http port 3128\n",
       0, "http://tls.lan:8443"},
      {"org.gnome.system.proxy mode 'manual'\norg.gnome.system.proxy.http host 'web.lan'\n"
       "org.gnome.system.proxy.http port 0\n",
       0, std::nullopt},
      {"org.gnome.system.proxy mode 'none'\n" + base, 0, std::nullopt},
      {"org.gnome.system.proxy mode 'manual'\n" + base, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    fake_gsettings(env, dir, c.output, c.status);
    EXPECT_EQ(detect_system_proxy(), c.expected) << c.output;
  }
  env.set("PATH", (dir / "missing").string());
  EXPECT_EQ(detect_system_proxy(), std::nullopt);
}

}  // namespace
