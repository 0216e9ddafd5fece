/*
 * Runs commands through the real table against a store opened in the test's folder. Both helpers
 * that format a result go through the one that waits for the reply, so a command that answers from
 * another thread still looks synchronous to a test.
 */
#include "tests/support/command_test.hpp"

#include <future>

#include "app/setup.hpp"
#include "platform/secrets/secrets.hpp"

namespace test_support {

using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

void CommandTest::SetUp() {
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  // A failure here returns from this method only, leaving the state null and the table empty.
  ASSERT_TRUE(store);
  app = std::make_unique<tidewell_app_lib::AppState>(std::move(*store));
  tidewell_app_lib::register_commands(table);
}

tidewell_app_lib::Invocation CommandTest::invocation() {
  tidewell_app_lib::Invocation out;
  out.state = app.get();
  out.shell = &shell;
  return out;
}

Reply CommandTest::reply(const std::string& name, Json args) {
  std::promise<Reply> done;
  auto call = invocation();
  // Capturing the local promise by reference works because the function stays blocked below until
  // the reply has set it.
  call.reply = [&](Reply r) { done.set_value(std::move(r)); };
  // As the shell does, a call that names a channel gets one; this helper keeps none of its messages.
  if (args.is_object() && args.contains("channel") && !args["channel"].is_null()) call.channel = [](const Json&) {};
  EXPECT_TRUE(table.invoke(name, std::move(args), std::move(call))) << name;
  return done.get_future().get();
}

std::string CommandTest::call_text(const std::string& name, Json args) {
  Reply r = reply(name, std::move(args));
  return r ? r->dump() : "error: " + r.error();
}

Json CommandTest::call_json(const std::string& name, Json args) {
  Reply r = reply(name, std::move(args));
  return r ? Json{{"ok", *r}} : Json{{"error", r.error()}};
}

}  // namespace test_support
