#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "app/shell.hpp"
#include "tests/support/data_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

class AccountCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = tidewell_core::store::Store::open(dir_ / "tidewell.db", platform::secrets::file_sealer(dir_ / "key"));
    ASSERT_TRUE(store);
    state_ = std::make_unique<tidewell_app_lib::AppState>(std::move(*store));
    tidewell_app_lib::register_commands(table_);
  }

  std::string call(const std::string &name, Json args) {
    std::promise<Reply> promise;
    tidewell_app_lib::Invocation invocation;
    invocation.state = state_.get();
    invocation.shell = &shell_;
    invocation.reply = [&](Reply r) { promise.set_value(std::move(r)); };
    EXPECT_TRUE(table_.invoke(name, std::move(args), std::move(invocation)));
    Reply r = promise.get_future().get();
    return r ? r->dump() : "error: " + r.error();
  }

  test_support::TempDir dir_;
  test_support::DataShell shell_;
  std::unique_ptr<tidewell_app_lib::AppState> state_;
  tidewell_app_lib::CommandTable table_;
};

TEST_F(AccountCommands, AnnounceEverySyncAttemptButNoFailedChange) {
  struct Case {
    const char *command;
    Json args;
    std::string reply;
    size_t events;
  } cases[] = {
      {"sync_account", {{"id", 9}}, "error: 记录不存在: account", 1},
      {"subscribe_account", {{"id", 9}, {"url", "http://x/"}}, "error: 记录不存在: account", 1},
      {"unsubscribe_account", {{"id", 9}, {"feedId", 1}}, "error: 记录不存在: account", 0},
      {"connect_account",
       {{"input", {{"kind", "miniflux"}, {"name", "a"}, {"endpoint", "http://u:p@127.0.0.1/"}}}},
       "error: RSS 账户错误: Enter credentials in their separate fields",
       0},
      {"remove_account", {{"id", 9}}, "null", 1},
      {"list_accounts", Json::object(), "[]", 0},
  };
  for (auto &c : cases) {
    size_t before = shell_.events().size();
    EXPECT_EQ(call(c.command, c.args), c.reply) << c.command;
    EXPECT_EQ(shell_.events().size() - before, c.events) << c.command;
  }
}

// A feed of an account is refreshed by syncing the account and removed by unsubscribing it there first; when
// the service cannot be reached, both fail, the feed stays and the page still hears of the attempt.
TEST_F(AccountCommands, AccountFeedsGoThroughTheirService) {
  auto seeded = state_->store.write<void>([](platform::sql::Connection &c) -> platform::sql::Result<void> {
    for (const char *sql :
         {"INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
          "VALUES (5, 'miniflux', 'm', 'http://127.0.0.1:9/', 'u', 'p', 1)",
          "INSERT INTO feeds (id, url, created_at, account_id) VALUES (40, 'http://127.0.0.1:9/f', 1, 5)",
          "INSERT INTO account_feeds (account_id, remote_id, feed_id, remote_url) "
          "VALUES (5, '7', 40, 'http://127.0.0.1:9/f')"}) {
      auto done = c.execute(sql);
      if (!done) return platform::unexpected(done.error());
    }
    return {};
  });
  ASSERT_TRUE(seeded);
  size_t before = shell_.events().size();
  EXPECT_EQ(call("refresh_feed_cmd", {{"feedId", 40}}).rfind("error: 网络请求失败", 0), 0u);
  auto events = shell_.events();
  EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()),
            (std::vector<std::string>{"accounts-changed", "refresh:feed-done"}));

  before = events.size();
  EXPECT_EQ(call("remove_feed", {{"feedId", 40}}).rfind("error: ", 0), 0u);
  EXPECT_EQ(shell_.events().size() - before, 1u);
  EXPECT_TRUE(*state_->store.get_feed(40)) << "a failed unsubscribe keeps the feed";
}

}  // namespace
