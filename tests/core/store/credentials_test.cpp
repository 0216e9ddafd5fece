#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/feed/proxy_setting.hpp"
#include "core/store/store.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::read_file;

TEST(Credentials, AppearInNoDatabaseFile) {
  test_support::TempDir dir;
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  const std::string marker = "credential-marker-93b1";
  ASSERT_TRUE(store->set_x_auth(std::make_pair(marker, marker + "-ct0")));
  auto login = store->x_auth();
  ASSERT_TRUE(login && *login);
  EXPECT_EQ((*login)->first, marker);
  for (const char* name : {"tidewell.db", "tidewell.db-wal", "tidewell.db-shm"})
    if (std::filesystem::exists(dir / name)) {
      EXPECT_EQ(read_file(dir / name).find(marker), std::string::npos) << name;
    }
}

TEST(Credentials, AValueSealedElsewhereIsAskedForAgainAndCanBeReplaced) {
  test_support::TempDir dir, elsewhere;
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  auto foreign = platform::secrets::file_sealer(elsewhere / "key");
  auto sealed_elsewhere = [&](const std::string& plain) {
    auto sealed = foreign->seal(plain);
    EXPECT_TRUE(sealed);
    return sealed ? *sealed : std::string();
  };
  using tidewell_core::feed::proxy_for_mode;
  using tidewell_core::feed::store_proxy_url;
  using tidewell_core::feed::stored_proxy_url;
  using tidewell_core::store::ProxyMode;

  // The X login: its use fails with a request to enter it again, and a new pair replaces it.
  ASSERT_TRUE(store->set_setting("x_auth_token", sealed_elsewhere("token")));
  ASSERT_TRUE(store->set_setting("x_ct0", sealed_elsewhere("ct0")));
  auto login = store->x_auth();
  ASSERT_FALSE(login);
  EXPECT_NE(login.error().detail().find("请重新填写"), std::string::npos) << login.error().detail();
  ASSERT_TRUE(store->set_x_auth(std::make_pair(std::string("new-token"), std::string("new-ct0"))));
  login = store->x_auth();
  ASSERT_TRUE(login && *login);
  EXPECT_EQ(**login, std::make_pair(std::string("new-token"), std::string("new-ct0")));

  // The proxy with a password: no proxy is in force, and a new address replaces it.
  ASSERT_TRUE(store->set_setting("proxy_url", sealed_elsewhere("http://u:pw@proxy.example:3128")));
  EXPECT_FALSE(stored_proxy_url(*store));
  auto in_force = proxy_for_mode(*store, ProxyMode::Manual);
  ASSERT_TRUE(in_force);
  EXPECT_EQ(*in_force, std::nullopt);
  ASSERT_TRUE(store_proxy_url(*store, "http://u:pw2@proxy.example:3128"));
  EXPECT_EQ(*proxy_for_mode(*store, ProxyMode::Manual), "http://u:pw2@proxy.example:3128");
}

}  // namespace
