#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

#include "app/app_state.hpp"
#include "app/commands/table.hpp"
#include "app/setup.hpp"
#include "core/models/models.hpp"
#include "tests/support/refused_starts.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_app_lib::CommandTable;
using tidewell_app_lib::Invocation;
using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

// Calls a command and waits for its one reply.
Reply call(const CommandTable& table, const std::string& name, Json args, tidewell_app_lib::AppState* state = nullptr) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  Invocation invocation;
  invocation.state = state;
  invocation.reply = [promise](Reply r) { promise->set_value(std::move(r)); };
  if (!table.invoke(name, std::move(args), std::move(invocation))) return platform::unexpected("not found");
  return future.get();
}

TEST(Dispatcher, DecodesArgumentsByTypeAndReportsFailuresInOneForm) {
  CommandTable table;
  table.add("echo_values", {"feedId", "name", "flag", "maybe"},
            [](int64_t id, std::string name, bool flag, std::optional<int64_t> maybe) {
              return Json{{"id", id}, {"name", name}, {"flag", flag}, {"maybe", maybe ? Json(*maybe) : Json()}};
            });
  struct Case {
    Json args;
    std::string expected;  // the reply as JSON text, or the error text
  };
  const Case cases[] = {
      {{{"feedId", 3}, {"name", "a"}, {"flag", true}}, R"({"id":3,"name":"a","flag":true,"maybe":null})"},
      {{{"feedId", 3}, {"name", "a"}, {"flag", false}, {"maybe", nullptr}, {"extra", 1}},
       R"({"id":3,"name":"a","flag":false,"maybe":null})"},
      {{{"feed_id", 3}, {"name", "a"}, {"flag", true}},
       "invalid args `feedId` for command `echo_values`: command echo_values missing required key feedId"},
      {{{"feedId", 3.5}, {"name", "a"}, {"flag", true}},
       "invalid args `feedId` for command `echo_values`: invalid type: floating point `3.5`, expected i64"},
      {{{"feedId", 3}, {"name", 1}, {"flag", true}},
       "invalid args `name` for command `echo_values`: invalid type: integer `1`, expected a string"},
      {{{"feedId", 3}, {"name", "a"}, {"flag", nullptr}},
       "invalid args `flag` for command `echo_values`: invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    Reply reply = call(table, "echo_values", c.args);
    EXPECT_EQ(reply ? reply->dump() : reply.error(), c.expected) << c.args.dump();
  }
  EXPECT_FALSE(call(table, "Echo_values", Json::object()));
  EXPECT_FALSE(call(table, "echo_values ", Json::object()));
}

TEST(Dispatcher, RecordsDecodeTheirOwnKeys) {
  CommandTable table;
  table.add("scope_echo", {"scope"}, [](tidewell_core::models::ArticleScope s) {
    return Json{{"feed", s.feed_id ? Json(*s.feed_id) : Json()}, {"unread", s.unread}};
  });
  table.add("mark_echo", {"mark"}, [](tidewell_core::models::NewMark m) { return m.note + "|" + m.quote; });
  EXPECT_EQ(call(table, "scope_echo", {{"scope", {{"feed_id", 3}, {"x", "y"}}}})->dump(),
            R"({"feed":3,"unread":false})");
  EXPECT_EQ(call(table, "scope_echo", {{"scope", {{"feed_id", nullptr}}}})->dump(), R"({"feed":null,"unread":false})");
  // A call read as the page sends it keeps a repeated key; a record that does not refuse one takes its last value.
  auto repeated = platform::json::parse_keeping_repeats(R"({"scope":{"feed_id":3,"unread":true,"feed_id":5}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(call(table, "scope_echo", *repeated)->dump(), R"({"feed":5,"unread":true})");
  EXPECT_EQ(call(table, "scope_echo", {{"scope", {{"unread", nullptr}}}}).error(),
            "invalid args `scope` for command `scope_echo`: invalid type: null, expected a boolean");
  EXPECT_EQ(call(table, "scope_echo", {{"scope", {{"feed_id", 3.0}}}}).error(),
            "invalid args `scope` for command `scope_echo`: invalid type: floating point `3`, expected i64");
  Json mark = {{"article_id", 1},   {"kind", "note"},  {"color", "#fff"}, {"style", "marker"},
               {"start_path", "0"}, {"end_path", "0"}, {"end_offset", 2}};
  EXPECT_EQ(call(table, "mark_echo", {{"mark", mark}}).error(),
            "invalid args `mark` for command `mark_echo`: missing field `start_offset`");
  mark["start_offset"] = 0;
  EXPECT_EQ(call(table, "mark_echo", {{"mark", mark}})->dump(), R"("|")");
}

// A stream that the shell gave no channel (the page sent none) is refused before its body runs, as a call missing
// a key is: its messages would have nowhere to go.
TEST(Dispatcher, AStreamWithoutAChannelIsRefusedBeforeItsBodyRuns) {
  CommandTable table;
  std::atomic<int> ran{0};
  table.add("stream_echo", {"text"}, [&](const tidewell_app_lib::Channel& channel, std::string text) {
    ++ran;
    channel.send(Json(text));
  });
  table.add_sync("quick_stream", {}, [&](const tidewell_app_lib::Channel&) { ++ran; });
  for (const char* name : {"stream_echo", "quick_stream"}) {
    Reply refused = call(table, name, {{"text", "a"}, {"channel", 7}});
    EXPECT_EQ(refused.error(), fmt::format("invalid args `channel` for command `{0}`: command {0} missing required "
                                           "key channel",
                                           name));
  }
  // The arguments are judged first, as for every call.
  EXPECT_EQ(call(table, "stream_echo", {{"text", 1}}).error(),
            "invalid args `text` for command `stream_echo`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(ran, 0);

  std::vector<Json> sent;
  auto promise = std::make_shared<std::promise<Reply>>();
  Invocation invocation;
  invocation.channel = [&](const Json& message) { sent.push_back(message); };
  invocation.reply = [promise](Reply r) { promise->set_value(std::move(r)); };
  ASSERT_TRUE(table.invoke("stream_echo", {{"text", "a"}}, std::move(invocation)));
  EXPECT_TRUE(promise->get_future().get());
  EXPECT_EQ(sent, std::vector<Json>{Json("a")});
}

TEST(Dispatcher, QuickCommandsAnswerWhileManySlowOnesAreBlocked) {
  test_support::TempDir dir;
  auto sealer = platform::secrets::file_sealer(dir / "key");
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", sealer);
  ASSERT_TRUE(store);
  tidewell_app_lib::AppState state(std::move(*store));
  CommandTable table;
  tidewell_app_lib::register_commands(table);

  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  int started = 0;
  table.add("blocking_test", {}, [&]() {
    std::unique_lock lock(mutex);
    ++started;
    released.notify_all();
    released.wait(lock, [&] { return release; });
  });
  std::vector<std::future<Reply>> blocked;
  for (int i = 0; i < 64; ++i)
    blocked.push_back(std::async(std::launch::async, [&] { return call(table, "blocking_test", Json::object()); }));
  {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return started == 64; });
  }
  Reply setting = call(table, "get_setting", {{"key", "feed_sort_dir"}}, &state);
  ASSERT_TRUE(setting) << setting.error();
  EXPECT_TRUE(setting->is_null());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  for (auto& f : blocked) EXPECT_TRUE(f.get());
}

// With no thread left for its task, a call fails alone, with the system's reason, and nothing of it stays behind:
// a quick command answers meanwhile, and once threads can be made again every kind of command answers as before.
TEST(Dispatcher, ACallWhoseTaskCannotStartFailsAloneAndTheNextOneWorks) {
  test_support::TempDir dir;
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  tidewell_app_lib::AppState state(std::move(*store));
  CommandTable table;
  table.add("in_a_task", {}, [] { return 1; });
  table.add_in_turn(
      "in_turn", {}, +[](tidewell_app_lib::AppState& app) -> tidewell_app_lib::Turns& { return app.wemp.turns; },
      [] { return 2; });
  table.add_sync("at_once", {}, [] { return 3; });
  const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  struct Case {
    const char* name;
    int answer;
    bool needs_a_task;
  } cases[] = {{"in_a_task", 1, true}, {"in_turn", 2, true}, {"at_once", 3, false}};
  {
    auto refused = test_support::RefusedStarts::all();
    for (int attempt = 0; attempt < 2; ++attempt)
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = call(table, c.name, Json::object(), &state);
        if (c.needs_a_task)
          EXPECT_EQ(r ? r->dump() : r.error(), reason);
        else
          EXPECT_EQ(r ? r->dump() : r.error(), std::to_string(c.answer));
      }
  }
  for (int attempt = 0; attempt < 2; ++attempt)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Reply r = call(table, c.name, Json::object(), &state);
      EXPECT_EQ(r ? r->dump() : r.error(), std::to_string(c.answer));
    }
}

}  // namespace
