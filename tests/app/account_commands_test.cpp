#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "app/shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

// The desktop seen from the commands: it only records the events they emit.
class EventLog : public tidewell_app_lib::Shell {
 public:
  void emit(std::string_view event, const Json &) override {
    std::lock_guard g(m);
    events.emplace_back(event);
  }
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path app_data_dir() const override { return {}; }
  std::shared_ptr<platform::secrets::Sealer> sealer() override { return nullptr; }
  bool has_main_window() override { return false; }
  tidewell_app_lib::ShellResult show_main() override { return {}; }
  tidewell_app_lib::ShellResult hide_main() override { return {}; }
  tidewell_app_lib::ShellResult minimize_main() override { return {}; }
  tidewell_app_lib::ShellResult reload_main() override { return {}; }
  tidewell_app_lib::ShellResult set_window_icon(bool) override { return {}; }
  bool has_tray() override { return false; }
  void request_restart() override {}
  void request_exit(int) override {}

  std::mutex m;
  std::vector<std::string> events;
};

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
  EventLog shell_;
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
    shell_.events.clear();
    EXPECT_EQ(call(c.command, c.args), c.reply) << c.command;
    EXPECT_EQ(shell_.events.size(), c.events) << c.command;
  }
}

}  // namespace
