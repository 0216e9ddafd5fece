/*
 * Calls the account commands by name and compares two things: the text that comes back, either
 * JSON or "error: ...", and how far the shell's event list grew. One test names accounts that were
 * never stored; the other seeds an account whose service does not answer. Both read event counts
 * as differences, because the list keeps growing within a test.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/shell.hpp"
#include "tests/support/command_test.hpp"

namespace {

using tidewell_app_lib::Json;

class AccountCommands : public test_support::CommandTest {};

// The event column tells the cases apart: on a missing account a sync or a subscribe emits one
// event, a failed unsubscribe none. Removing an account that is not there answers null and still
// emits one.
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
    size_t before = shell.events().size();
    EXPECT_EQ(call_text(c.command, c.args), c.reply) << c.command;
    EXPECT_EQ(shell.events().size() - before, c.events) << c.command;
  }
}

// A feed of an account is refreshed by syncing the account and removed by unsubscribing it there first; when
// the service cannot be reached, both fail, the feed stays and the page still hears of the attempt.
TEST_F(AccountCommands, AccountFeedsGoThroughTheirService) {
  // The rows go straight into the tables, so the setup needs no answer from the service.
  auto seeded = app->store.write<void>([](platform::sql::Connection &c) -> platform::sql::Result<void> {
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
  size_t before = shell.events().size();
  // rfind(prefix, 0) matches at position 0 or not at all, so this checks the start of the message.
  EXPECT_EQ(call_text("refresh_feed_cmd", {{"feedId", 40}}).rfind("error: 网络请求失败", 0), 0u);
  auto events = shell.events();
  EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()),
            (std::vector<std::string>{"accounts-changed", "refresh:feed-done"}));

  before = events.size();
  EXPECT_EQ(call_text("remove_feed", {{"feedId", 40}}).rfind("error: ", 0), 0u);
  EXPECT_EQ(shell.events().size() - before, 1u);
  EXPECT_TRUE(*app->store.get_feed(40)) << "a failed unsubscribe keeps the feed";
}

}  // namespace
