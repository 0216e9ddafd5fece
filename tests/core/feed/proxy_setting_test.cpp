#include "core/feed/proxy_setting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/feed/media_proxy.hpp"
#include "platform/http/proxy.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_core::store::ProxyMode;
using tidewell_core::store::Store;

TEST(ProxySetting, SealsAUrlWithAPasswordAndReadsItBack) {
  test_support::TempDir dir;
  auto store = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  struct Case {
    std::optional<std::string> url;
    bool sealed;
  };
  const std::vector<Case> cases = {
      {"socks5://user:s3cret@proxy.example:1080", true},
      {"user:pw@proxy.example:8080", true},
      {"http://proxy.example:3128", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(tidewell_core::feed::store_proxy_url(*store, c.url));
    auto raw = store->get_setting("proxy_url");
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ(platform::secrets::is_sealed(**raw), c.sealed) << c.url.value_or("none");
    if (c.sealed) {
      EXPECT_EQ((*raw)->find("s3cret"), std::string::npos);
    }
    auto read = tidewell_core::feed::stored_proxy_url(*store);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.url);
  }
}

TEST(ProxySetting, ModesGiveTheProxyInForce) {
  test_support::TempDir dir;
  auto store = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(tidewell_core::feed::store_proxy_url(*store, "http://u:p@proxy.example:3128"));
  EXPECT_EQ(*tidewell_core::feed::proxy_for_mode(*store, ProxyMode::Manual), "http://u:p@proxy.example:3128");
  EXPECT_EQ(*tidewell_core::feed::proxy_for_mode(*store, ProxyMode::Off), std::nullopt);
  // A value that no longer unseals counts as no proxy.
  ASSERT_TRUE(store->set_setting("proxy_url", std::string(platform::secrets::sealed_prefix) + "garbage"));
  auto broken = tidewell_core::feed::proxy_for_mode(*store, ProxyMode::Manual);
  ASSERT_TRUE(broken);
  EXPECT_EQ(*broken, std::nullopt);
}

// A manual address stored by an older version that no client can use stays the proxy in force: every request
// that would go through it is refused with a word rather than sent around it.
TEST(ProxySetting, AManualAddressNoClientCanUseIsKeptAndRefusesRequests) {
  test_support::TempDir dir;
  auto store = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  test_support::HttpServer server([](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.body = "<rss/>";
    return r;
  });
  auto fetcher = tidewell_core::feed::Fetcher::create();
  ASSERT_TRUE(fetcher);
  ASSERT_TRUE(store->set_setting("proxy_mode", "manual"));
  for (const char* stored : {"ftp://proxy.example:21", "socks4://proxy.example:1080", "http://"}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(store->set_setting("proxy_url", stored));
    EXPECT_EQ(*tidewell_core::feed::proxy_for_mode(*store, ProxyMode::Manual), stored);
    EXPECT_EQ(tidewell_core::feed::startup_proxy(*store), stored);
    ASSERT_TRUE(tidewell_core::feed::apply_proxy_setting(*store, &*fetcher));
    EXPECT_EQ(platform::http::proxy_url(), stored);
    // Nothing leaves the machine around the proxy, and the refusal comes before any name is looked up.
    auto feed = fetcher->get("http://feeds.example/feed");
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().display(), "网络请求失败: 手动代理地址无法使用，请在设置中修改代理");
    auto media = tidewell_core::feed::fetch_proxied_media("http://pictures.example/p.png");
    ASSERT_FALSE(media);
    EXPECT_EQ(media.error(), "网络请求失败: 手动代理地址无法使用，请在设置中修改代理");
    // An account's or a provider's own client is refused the same way.
    platform::http::Client client;
    auto reply = client.get("https://accounts.example/v1/me");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "手动代理地址无法使用，请在设置中修改代理");
    // Loopback goes direct past every proxy, this one too.
    EXPECT_TRUE(fetcher->get(server.url("/feed")));
  }
  EXPECT_EQ(server.requests(), 3);
  // Once the setting is mended the same fetcher goes out again.
  ASSERT_TRUE(store->set_setting("proxy_mode", "off"));
  ASSERT_TRUE(tidewell_core::feed::apply_proxy_setting(*store, &*fetcher));
  auto feed = fetcher->get(server.url("/feed"));
  ASSERT_TRUE(feed) << feed.error().display();
  EXPECT_TRUE(tidewell_core::feed::fetch_proxied_media(server.url("/p.png")));
  EXPECT_EQ(server.requests(), 5);
  platform::http::set_proxy_url(std::nullopt);
}

// Start-up takes a proxy mode that cannot be read for "auto", which finds the system proxy; a manual address
// that cannot be read gives none.
TEST(ProxySetting, StartUpTakesAnUnreadableModeForAuto) {
  test_support::TempDir dir;
  auto store = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  const char* saved = std::getenv("HTTPS_PROXY");
  std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:3128", 1);

  ASSERT_TRUE(store->set_setting("proxy_mode", "manual"));
  ASSERT_TRUE(store->set_setting("proxy_url", std::string(platform::secrets::sealed_prefix) + "garbage"));
  EXPECT_EQ(tidewell_core::feed::startup_proxy(*store), std::nullopt);
  ASSERT_TRUE(store->set_setting("proxy_mode", "off"));
  EXPECT_EQ(tidewell_core::feed::startup_proxy(*store), std::nullopt);
  ASSERT_TRUE(store->write<void>([](platform::sql::Connection& c) -> platform::sql::Result<void> {
    auto done = c.execute("DROP TABLE settings");
    if (!done) return platform::unexpected(done.error());
    return {};
  }));
  ASSERT_FALSE(store->proxy_mode());
  EXPECT_EQ(tidewell_core::feed::startup_proxy(*store), "http://127.0.0.1:3128");

  if (before)
    ::setenv("HTTPS_PROXY", before->c_str(), 1);
  else
    ::unsetenv("HTTPS_PROXY");
}

}  // namespace
