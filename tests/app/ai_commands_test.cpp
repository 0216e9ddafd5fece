/*
 * Runs the AI commands end to end: a test stores a profile and usually assigns it to a feature,
 * points it at an HTTP server on loopback, calls a command by name, then checks the reply, the
 * requests that arrived and the rows left in the store. Server handlers run beside the test
 * thread, so recorded requests and hooks sit behind a mutex, and settings captured by reference
 * are changed between calls. Streams report through channel messages and a later reply,
 * classification through a shell event, and the tests wait for these before they look at results.
 * The last test calls the core tasks directly, because it has to hand them a clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

#include "app/shell.hpp"
#include "core/ai/tasks.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/command_test.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/refused_starts.hpp"

namespace {

using test_support::HttpRequest;
using test_support::HttpResponse;
using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

// A distinctive text, so that a test can search an error message for it and show that the key was
// not repeated there.
const char* kKey = "sk-MARKER-42";

// A provider on loopback: chat completions answer `reply`, the model listing answers `models`.
struct Provider {
  // Held by the handler while it records a request and picks its answer, and by requests() while
  // it counts.
  std::mutex m;
  std::string reply = "要点";
  int status = 200;
  HttpResponse models;
  std::vector<HttpRequest> seen;
  std::function<void()> on_chat;
  // Declared last on purpose: members are built in order and destroyed in reverse, so the fields
  // the handler uses exist before the server starts and until it has gone.
  test_support::HttpServer server{[this](const HttpRequest& r) {
    // The hook is copied under the lock but runs after the lock is released. A hook may call a
    // command or requests(), and std::mutex cannot be locked twice by one thread, so running it
    // inside the block could hang.
    std::function<void()> hook;
    HttpResponse out;
    {
      std::lock_guard g(m);
      seen.push_back(r);
      // Model listings and speech return here, before the hook is copied, so on_chat does not fire
      // for them and `status` does not affect them.
      if (r.target.find("/models") != std::string::npos) return models;
      if (r.target.find("/audio/speech") != std::string::npos) {
        out.headers.emplace_back("Content-Type", "audio/mpeg");
        out.body = "ID3 speech";
        return out;
      }
      hook = on_chat;
      out.status = status;
      // The text sits at choices[0].message.content, where a chat completion carries it. The body
      // stays well-formed JSON even when `status` is a failure, so such a test exercises the
      // status and not the parser.
      out.body = Json{{"choices", Json::array({{{"message", {{"content", reply}}}}})}}.dump();
    }
    if (hook) hook();
    return out;
  }};

  size_t requests() {
    std::lock_guard g(m);
    return seen.size();
  }
};

// Adds one feed to the command test's app, because the articles inserted by the helpers below need
// a feed id.
class AiCommands : public test_support::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the next line would use an app that may not have been set up.
    if (HasFatalFailure()) return;
    auto feed = app->store.add_feed_to_folder("http://example.test/feed", std::nullopt);
    ASSERT_TRUE(feed);
    feed_ = feed->id;
  }

  // Starts a call and answers its reply later; channel messages go to `on_message` as they arrive.
  std::future<std::string> start(const std::string& name, Json args, std::function<void(const Json&)> on_message = {}) {
    // Shared with the reply closure, because the reply may come after this function has returned.
    // A promise takes one value, so the command must reply once.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto invocation = this->invocation();
    invocation.channel = std::move(on_message);
    invocation.reply = [promise](Reply r) { promise->set_value(r ? r->dump() : "error: " + r.error()); };
    EXPECT_TRUE(table.invoke(name, std::move(args), std::move(invocation)));
    return promise->get_future();
  }

  // Adds the profile through the command, so the key is stored the way the app stores it. A
  // refusal answers "error: ...", which is not JSON, so the parse fails at once and no test goes
  // on with a made-up id.
  int64_t profile(const std::string& protocol, const std::string& base, const std::string& key = kKey) {
    auto added =
        call_text("add_ai_profile", {{"name", "P"}, {"protocol", protocol}, {"baseUrl", base}, {"apiKey", key}});
    return Json::parse(added).at("id").get<int64_t>();
  }

  int64_t article(const std::string& title, const std::string& text) {
    return *app->store.write<int64_t>([&](platform::sql::Connection& c) -> platform::sql::Result<int64_t> {
      // The counter is static, so articles of one test and of later tests in the same process get
      // different guids even when title and text are the same.
      static int guid = 0;
      QM_CHECK(c.execute("INSERT INTO articles (feed_id, guid, title, content_text, created_at) VALUES (?, ?, ?, ?, 1)",
                         feed_, std::to_string(++guid), title, text));
      return c.last_insert_rowid();
    });
  }

  int64_t feed_ = 0;
};

TEST_F(AiCommands, RepeatsComeFromTheCacheAndAnyChangeAsksAgain) {
  Provider provider;
  int64_t p = profile("openai", provider.server.url("/v1"));
  for (const char* feature : {"summarize", "translate"})
    ASSERT_EQ(call_text("set_ai_assignment", {{"feature", feature}, {"profileId", p}, {"model", "m1"}}), "null");
  int64_t id = article("T", "正文");
  // Changes the text by SQL, with no command involved. A fresh request afterwards therefore shows
  // that the cache is checked against the current text and does not depend on being told of an
  // edit.
  auto set_text = [&](const std::string& text) {
    ASSERT_TRUE(app->store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
      QM_CHECK(c.execute("UPDATE articles SET content_text = ? WHERE id = ?", text, id));
      return {};
    }));
  };
  // The steps build on each other and must stay in order. Of the nine, six ask the provider: the
  // first summary, the changes of model, prompt and text, the first translation and the change of
  // language. "repeat after changes" finds the entry stored by "text changed", since nothing has
  // changed in between.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* command;
    Json args;
    bool asks;
  } steps[] = {
      {"first summary", {}, "ai_summarize", {{"articleId", id}}, true},
      {"repeat", {}, "ai_summarize", {{"articleId", id}}, false},
      {"model changed",
       [&] {
         call_text("set_ai_assignment", {{"feature", "summarize"}, {"profileId", p}, {"model", "m2"}});
       },
       "ai_summarize",
       {{"articleId", id}},
       true},
      {"prompt changed",
       [&] {
         call_text("set_prompt", {{"task", "summary"}, {"value", "三条"}});
       },
       "ai_summarize",
       {{"articleId", id}},
       true},
      {"text changed", [&] { set_text("新的正文"); }, "ai_summarize", {{"articleId", id}}, true},
      {"repeat after changes", {}, "ai_summarize", {{"articleId", id}}, false},
      {"first translation", {}, "ai_translate", {{"articleId", id}, {"lang", "English"}}, true},
      {"repeat translation", {}, "ai_translate", {{"articleId", id}, {"lang", "English"}}, false},
      {"language changed", {}, "ai_translate", {{"articleId", id}, {"lang", "日本語"}}, true},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.change) s.change();
    size_t before = provider.requests();
    // The provider gives the same text throughout, so the reply cannot tell a cached result from a
    // fresh one; the request count on the next line does.
    EXPECT_EQ(call_text(s.command, s.args), "\"要点\"");
    EXPECT_EQ(provider.requests() - before, s.asks ? 1u : 0u);
  }
}

TEST_F(AiCommands, AnEmptyOrFailedReplyIsNeverReplayed) {
  Provider provider;
  int64_t p = profile("openai", provider.server.url("/v1"));
  call_text("set_ai_assignment", {{"feature", "summarize"}, {"profileId", p}, {"model", "m"}});
  int64_t id = article("T", "正文");
  // Two blanks with status 200: the exchange succeeds, yet a reply of white space counts as no
  // output and ends in an error.
  provider.reply = "  ";
  EXPECT_EQ(call_text("ai_summarize", {{"articleId", id}}),
            "error: AI 调用失败: 模型没有输出文本（若是思考型模型，请更换模型或在 AI 设置调整分配）");
  provider.reply = "";
  provider.status = 500;
  EXPECT_EQ(call_text("ai_summarize", {{"articleId", id}}).rfind("error: AI 调用失败: OpenAI Chat HTTP 500", 0), 0u);
  provider.status = 200;
  provider.reply = "好";
  EXPECT_EQ(call_text("ai_summarize", {{"articleId", id}}), "\"好\"");
  // Three calls and three requests: neither the blank reply nor the failed one was stored and
  // replayed, and the HTTP 500 was not retried within its call.
  EXPECT_EQ(provider.requests(), 3u);
}

TEST_F(AiCommands, ClassificationStopsWhenCancelledAndFailsWhenEveryArticleFails) {
  // There are three articles. A failing article does not end the run: with status 503 all three
  // are tried before the error is reported. The last expected text has no closing quote because it
  // is compared as a prefix, and the message goes on after the status.
  struct Case {
    const char* what;
    int status;
    bool cancel_on_first;
    std::string done;
    size_t requests;
  } cases[] = {
      {"all tagged", 200, false, "\"done:3\"", 3},
      {"cancelled during the first", 200, true, "\"done:1\"", 1},
      {"dead provider", 503, false, "\"error:AI 调用失败: OpenAI Chat HTTP 503", 3},
  };
  Provider provider;
  provider.reply = R"({"tag":"Tech"})";
  int64_t p = profile("openai", provider.server.url("/v1"));
  call_text("set_ai_assignment", {{"feature", "classify"}, {"profileId", p}, {"model", "m"}});
  for (int i = 0; i < 3; ++i) article("T" + std::to_string(i), "x");
  // Counts finished runs. The shell still holds the done events of earlier cases, so this index
  // picks the one that belongs to the current case.
  size_t run = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(app->store.write<void>([&](platform::sql::Connection& db) -> platform::sql::Result<void> {
      // Tags and cached answers of the case before would leave nothing to ask for, so both are
      // cleared and each case starts with three untagged articles.
      QM_CHECK(db.execute("DELETE FROM ai_cache"));
      QM_CHECK(db.execute("UPDATE articles SET ai_tag = NULL"));
      return {};
    }));
    {
      // One lock covers the whole reset, so the handler cannot see the new status together with
      // the old hook.
      std::lock_guard g(provider.m);
      provider.seen.clear();
      provider.status = c.status;
      // The cancel is sent from inside the provider's handler, while the first article still waits
      // for its answer. That article is finished and tagged, and the run stops before the second:
      // one request and "done:1".
      provider.on_chat = c.cancel_on_first
                             ? std::function<void()>([&] { call_text("ai_classify_cancel", Json::object()); })
                             : std::function<void()>();
    }
    // The command answers as soon as the run has started, so "null" says nothing about the
    // outcome; the done event does.
    ASSERT_EQ(call_text("ai_classify_start", {{"labels", {"Tech", "Art"}}}), "null");
    std::string done = shell.wait_for("ai:classify-done", run++);
    EXPECT_EQ(done.rfind(c.done, 0), 0u) << done;
    EXPECT_EQ(provider.requests(), c.requests);
    // Read right after the event, so this holds only if the run lowers its flag before it
    // announces the end. A page that starts again on hearing the event relies on the same order.
    EXPECT_FALSE(app->classify_running->load());
  }
}

// With no thread for its run, a start answers the system's reason and leaves classification as it found it: not
// marked running, so that the next start, explicit or automatic, runs; and a cancel asked for still asked for.
TEST_F(AiCommands, AClassificationThatCannotStartLeavesItsFlagsAsTheyWere) {
  Provider provider;
  provider.reply = R"({"tag":"Tech"})";
  int64_t p = profile("openai", provider.server.url("/v1"));
  call_text("set_ai_assignment", {{"feature", "classify"}, {"profileId", p}, {"model", "m"}});
  ASSERT_EQ(call_text("set_classify_labels", {{"labels", {"Tech", "Art"}}}), "null");
  ASSERT_EQ(call_text("set_classify_auto", {{"on", true}}), "null");
  for (int i = 0; i < 2; ++i) article("T" + std::to_string(i), "x");
  // The text the standard library gives for the error of a thread that cannot be started. Taking
  // it from there keeps the comparison right where the system words it differently.
  const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  struct Case {
    const char* command;
    Json args;
    std::string started;
  } cases[] = {
      {"ai_classify_start", {{"labels", {"Tech", "Art"}}}, "null"},
      {"ai_classify_auto", Json::object(), "true"},
  };
  size_t runs = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(app->store.write<void>([&](platform::sql::Connection& db) -> platform::sql::Result<void> {
      QM_CHECK(db.execute("DELETE FROM ai_cache"));
      QM_CHECK(db.execute("UPDATE articles SET ai_tag = NULL"));
      return {};
    }));
    // Raises the cancel flag before the refused start. A run has to begin with the flag down, so a
    // start that lowers it and then gets no thread must raise it again, which the check after the
    // refusal looks for.
    ASSERT_EQ(call_text("ai_classify_cancel"), "null");
    {
      // The refusal lasts until the end of this block, so the same command can start its run
      // below.
      auto refused = test_support::RefusedStarts::only(2);  // the command's own task starts, its run's does not
      EXPECT_EQ(call_text(c.command, c.args), "error: " + reason);
    }
    EXPECT_FALSE(app->classify_running->load());
    EXPECT_TRUE(app->classify_cancel->load());

    ASSERT_EQ(call_text(c.command, c.args), c.started);
    // The refused start sends no done event, so the index moves on by one per case although the
    // command was called twice.
    std::string done = shell.wait_for("ai:classify-done", runs++);
    // Both articles were tagged, so the cancel that was still raised before this start did not
    // stop the new run.
    EXPECT_EQ(done, "\"done:2\"");
    EXPECT_FALSE(app->classify_running->load());
  }
}

TEST_F(AiCommands, FetchesSortedModelListsForEachProtocol) {
  auto body = [](Json j) {
    HttpResponse r;
    r.body = j.dump();
    return r;
  };
  // Out of order and with "m-b" twice: the expected result is m, m-a, m-b, sorted and without the
  // repeat.
  Json openai_ids = {{"data", Json::array({{{"id", "m-b"}}, {{"id", "m-a"}}, {{"id", "m-b"}}, {{"id", "m"}}})}};
  // Each row goes from a stored base to the target the server must see. "/v1/chat/completions/" is
  // cut back to "/v1" before "/models" is added, while a bare "/" gets "/v1" for anthropic and
  // "/v1beta" for gemini. The gemini row also shows the "models/" prefix removed and "text-a"
  // dropped, since only names beginning with gemini stay.
  struct Case {
    const char* what;
    std::string protocol, base_path, key;
    HttpResponse reply;
    std::string target, auth_header, auth_value, result;
  } cases[] = {
      {"chat base with its endpoint", "openai", "/v1/chat/completions/", kKey, body(openai_ids), "/v1/models",
       "authorization", std::string("Bearer ") + kKey, R"(["m","m-a","m-b"])"},
      {"no key, no authorization", "openai-responses", "/v1", "", body(openai_ids), "/v1/models", "authorization", "",
       R"(["m","m-a","m-b"])"},
      {"anthropic sends an empty key", "anthropic", "", "", body({{"data", Json::array({{{"id", "c"}}})}}),
       "/v1/models", "x-api-key", "", R"(["c"])"},
      {"gemini keeps its own models", "gemini", "", kKey,
       body({{"models",
              Json::array({{{"name", "models/gemini-b"}}, {{"name", "models/text-a"}}, {{"name", "gemini-a"}}})}}),
       "/v1beta/models", "x-goog-api-key", kKey, R"(["gemini-a","gemini-b"])"},
      {"empty list", "openai", "/v1", kKey, body({{"data", Json::array()}}), "/v1/models", "authorization",
       std::string("Bearer ") + kKey, "[]"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Provider provider;
    provider.models = c.reply;
    // An empty base falls back to the protocol's default; point the profile at the loopback server instead.
    int64_t p = profile(c.protocol, provider.server.url(c.base_path.empty() ? "/" : c.base_path), c.key);
    EXPECT_EQ(call_text("fetch_ai_models", {{"profileId", p}}), c.result);
    ASSERT_EQ(provider.seen.size(), 1u);
    EXPECT_EQ(provider.seen[0].target, c.target);
    EXPECT_EQ(provider.seen[0].header(c.auth_header).value_or(""), c.auth_value);
    // value_or("") above gives the same for a missing header and an empty one, so presence is
    // checked apart. The openai-responses row has no key and sends no header; the anthropic row
    // has no key either but sends the header with an empty value.
    EXPECT_EQ(provider.seen[0].header(c.auth_header).has_value(), !(c.protocol == "openai-responses"));
    auto listed = Json::parse(call_text("list_ai_profiles", Json::object()));
    // The fetched list is also written to the profile. Profiles of earlier rows are still in the
    // store, so the right one is found by its id.
    for (const auto& row : listed)
      if (row["id"] == p) {
        EXPECT_EQ(row["models"].dump(), c.result);
      }
  }
}

TEST_F(AiCommands, AFailedModelListKeepsTheStoredOne) {
  Provider provider;
  int64_t p = profile("openai", provider.server.url("/v1"));
  // Gives the profile a list to lose. It is read again after all the failures.
  ASSERT_EQ(call_text("set_profile_models", {{"id", p}, {"models", {"kept"}}}), "null");
  HttpResponse no_data;
  no_data.body = R"({"object":"list"})";
  HttpResponse refused;
  refused.status = 401;
  // The provider echoes the key in its refusal, which gives the check for kKey in the loop
  // something to find if the message passed the body on unchanged.
  refused.body = std::string("bad key ") + kKey;
  auto body = [](std::string text) {
    HttpResponse r;
    r.body = std::move(text);
    return r;
  };
  HttpResponse cut_short;
  cut_short.status = 401;
  cut_short.body = std::string(1000, 'x');
  cut_short.truncate_at = 7;
  HttpResponse too_large;
  // The head announces 40,000,000 bytes and the body stops after a few, so the failure can be
  // reported from the status and the announced length.
  too_large.raw = "HTTP/1.1 404 Not Found\r\nContent-Length: 40000000\r\n\r\n{\"error\":";
  // A member of another type is named as the decoder finds it, not as a missing one.
  const std::string undecodable = "error: AI 调用失败: OpenAI Chat 请求失败: ";
  // The errors are compared as prefixes. Where a member has the wrong type, its name comes first
  // in backticks and then the type found and the type expected; an element or a whole body of the
  // wrong type has no name to give.
  struct Case {
    HttpResponse reply;
    std::string error;
  } cases[] = {
      {no_data, undecodable + "missing field `data`"},
      {body(R"({"data":[{"id":"a"},{"id":5}]})"), undecodable + "`id`: invalid type: integer `5`, expected a string"},
      {body(R"({"data":[{"object":"model"}]})"), undecodable + "missing field `id`"},
      {body(R"({"data":null})"), undecodable + "`data`: invalid type: null, expected a sequence"},
      {body(R"({"data":[{"id":null}]})"), undecodable + "`id`: invalid type: null, expected a string"},
      {body(R"({"data":["a"]})"), undecodable + R"(invalid type: string "a", expected a map)"},
      {body(R"({"data":{"id":"a"}})"), undecodable + "`data`: invalid type: map, expected a sequence"},
      {body(R"(["a"])"), undecodable + "invalid type: sequence, expected a map"},
      {refused, "error: AI 调用失败: OpenAI Chat HTTP 401"},
      // A failure status keeps its hint when its body cannot be read whole: cut short, or over the limit.
      {cut_short, "error: AI 调用失败: OpenAI Chat HTTP 401 API key 无效或权限不足 "},
      {too_large, "error: AI 调用失败: OpenAI Chat HTTP 404 端点路径或模型名不存在，检查 base_url/model "},
  };
  // The cases share one profile, so a single failure that overwrote or cleared the stored list
  // would still show in the last check of the test.
  for (auto& c : cases) {
    provider.models = c.reply;
    std::string got = call_text("fetch_ai_models", {{"profileId", p}});
    EXPECT_TRUE(got.starts_with(c.error)) << got;
    EXPECT_EQ(got.find(kKey), std::string::npos);
  }
  EXPECT_EQ(call_text("fetch_ai_models", {{"profileId", 999}}), "error: profile 不存在: 999");
  auto listed = Json::parse(call_text("list_ai_profiles", Json::object()));
  EXPECT_EQ(listed[0]["models"].dump(), R"(["kept"])");
}

// A profile removed while its models were listed may have left its id to a newer profile, which keeps its own.
TEST_F(AiCommands, AModelListIsKeptOnlyOnTheProfileItWasFetchedFor) {
  // Captured by reference and still 0 when the server is built. The handler reads it when the
  // request arrives, by which time the profile has been added.
  int64_t p = 0;
  test_support::HttpServer server([&](const HttpRequest&) {
    // The swap happens while the command waits for its answer: the old row goes and a new one
    // takes the same id, with another name and base URL.
    EXPECT_TRUE(app->store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
      QM_CHECK(c.execute("DELETE FROM ai_profiles WHERE id = ?", p));
      QM_CHECK(
          c.execute("INSERT INTO ai_profiles (id, name, protocol, base_url, created_at) VALUES (?, 'New', "
                    "'openai', 'https://new.example/v1', 1)",
                    p));
      return {};
    }));
    HttpResponse r;
    r.body = R"({"data":[{"id":"old-model"}]})";
    return r;
  });
  p = profile("openai", server.url("/v1"));
  // A profile with this id does exist at this point, so the refusal shows that the command does
  // not go by the id alone when it stores the list.
  EXPECT_EQ(call_text("fetch_ai_models", {{"profileId", p}}), "error: profile 不存在: " + std::to_string(p));
  auto listed = Json::parse(call_text("list_ai_profiles", Json::object()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "New");
  EXPECT_EQ(listed[0]["models"].dump(), "[]");
}

// The model list and the completions reach a provider the same way, through the proxy that the environment
// names and never the program's own setting.
TEST_F(AiCommands, ModelListsGoThroughTheEnvironmentsProxyAsCompletionsDo) {
  Provider provider;
  provider.models.body = Json{{"data", Json::array({{{"id", "m"}}})}}.dump();
  test_support::Environment env;
  // Proxy variables set on the machine that runs the test could send the requests elsewhere, so
  // they are cleared before the one under test is set.
  env.clear_proxies();
  env.set("http_proxy", provider.server.url(""));
  // Names under .invalid are reserved and do not resolve, so an answer can only have come through
  // the proxy.
  int64_t p = profile("openai", "http://llm.invalid/v1");
  EXPECT_EQ(call_text("fetch_ai_models", {{"profileId", p}}), R"(["m"])");
  EXPECT_EQ(call_text("test_ai_profile", {{"profileId", p}, {"model", "m"}}), R"("要点")");
  ASSERT_EQ(provider.requests(), 2u);
  // A plain HTTP request through a proxy carries the absolute URL in its request line. Sent
  // directly, the target would be just "/v1/models".
  EXPECT_EQ(provider.seen[0].target, "http://llm.invalid/v1/models");
  EXPECT_EQ(provider.seen[1].target, "http://llm.invalid/v1/chat/completions");
}

// A provider behind a redirect to another host never sees the key there: not for a completion, a model list
// or speech, in any protocol.
TEST_F(AiCommands, NoKeyFollowsARedirectToAnotherHost) {
  std::mutex m;
  std::vector<std::string> elsewhere;
  test_support::HttpServer other([&](const HttpRequest& r) {
    std::lock_guard lock(m);
    elsewhere.push_back(r.method + " " + r.target);
    return HttpResponse{};
  });
  // The redirect as a well-behaved server writes it, and as heads that a looser reading would take for one
  // to the provider's own origin.
  std::string own;
  // Each function returns a response head without its closing blank line; the handler below adds
  // the rest. `own` is captured by reference because it is filled in after the server has its
  // port.
  std::vector<std::function<std::string(const std::string&)>> spellings = {
      [](const std::string& to) { return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to + "\r\n"; },
      [](const std::string& to) { return "HTTP/1.1 307 X\r\nLocation:\r\nLocation: " + to + "\r\n"; },
      [&](const std::string& to) {
        // The first field has a space before its colon. A reader that accepts it would see the
        // provider's own address and miss the real target in the second field.
        return "HTTP/1.1 307 X\r\nLocation : " + own + "/v1/x\r\nLocation: " + to + "\r\n";
      },
      [](const std::string& to) { return "HTTP/1.1  307 X\r\nLocation: " + to + "\r\n"; },
      [&](const std::string& to) { return "HTTP/1.1 307 X\r\nLocation: " + to + "\r\n " + own + "/v1/x\r\n"; },
      [&](const std::string& to) {
        // An interim 103 answer comes before the real one. Its Location is part of the hint, and
        // the redirect to judge is the one in the 307.
        return "HTTP/1.1 103 Early Hints\r\nLocation: " + own + "/v1/x\r\n\r\nHTTP/1.1 307 X\r\nLocation: " + to +
               "\r\n";
      },
      // A body that never ends.
      [](const std::string& to) { return "HTTP/1.1 308 X\r\nLocation: " + to + "\r\nTransfer-Encoding: chunked\r\n"; },
  };
  // Set by the test thread and read by the handler, hence atomic.
  std::atomic<size_t> spelling{0};
  test_support::HttpServer server([&](const HttpRequest& r) {
    HttpResponse out;
    // Ends the head. In the chunked spelling Transfer-Encoding takes precedence over the length
    // added here and no chunk ever follows, so the refusal has to come from the head, without
    // waiting for the body.
    out.raw = spellings[spelling](other.url(r.target)) + "Content-Length: 0\r\n\r\n";
    return out;
  });
  own = server.url("");
  std::string other_host = "http://127.0.0.1:" + std::to_string(other.port());
  for (size_t i = 0; i < spellings.size(); ++i) {
    spelling = i;
    for (const char* protocol : {"openai", "openai-responses", "anthropic", "gemini"}) {
      SCOPED_TRACE(std::string(protocol) + " spelling " + std::to_string(i));
      int64_t p = profile(protocol, server.url("/v1"));
      for (const auto& [command, args] :
           {std::pair<std::string, Json>{"test_ai_profile", {{"profileId", p}, {"model", "m"}}},
            {"fetch_ai_models", {{"profileId", p}}}}) {
        std::string got = call_text(command, args);
        EXPECT_NE(got.find("redirect to another host refused: " + other_host), std::string::npos)
            << command << ": " << got;
      }
      ASSERT_EQ(call_text("set_ai_assignment", {{"feature", "translate"}, {"profileId", p}, {"model", "m"}}), "null");
      std::vector<std::string> messages;
      // get() waits for the reply before the messages are read. The stream reports its failure in
      // the last channel message, so the check is made there and the reply's text is ignored.
      start("ai_translate_selection_stream", {{"text", "a passage " + std::to_string(i)}, {"lang", "中文"}},
            [&](const Json& message) { messages.push_back(message.dump()); })
          .get();
      ASSERT_FALSE(messages.empty());
      EXPECT_NE(messages.back().find("redirect to another host refused: " + other_host), std::string::npos)
          << messages.back();
      if (std::string(protocol) == "anthropic") continue;  // no speech there
      Json preview = {{"profile_id", p}, {"model", "tts-1"}, {"voice", "alloy"}, {"speed", 1.0}};
      std::string spoken =
          call_text("synthesize_speech", {{"text", "一句。"}, {"sessionId", "s"}, {"preview", preview}});
      EXPECT_NE(spoken.find("redirect to another host refused: " + other_host), std::string::npos) << spoken;
    }
  }
  // Counts connections and not requests: the other host must not even be dialled, so nothing about
  // the call can reach it.
  EXPECT_EQ(other.connections(), 0);
  EXPECT_EQ(elsewhere, std::vector<std::string>{});
}

TEST_F(AiCommands, AKeyThatCannotBeUnsealedLocksOnlyItsOwnProfile) {
  Provider provider;
  provider.models.body = R"({"data":[{"id":"m"}]})";
  int64_t kept = profile("openai", provider.server.url("/v1"));
  int64_t lost = profile("openai", provider.server.url("/v1"));
  // The second key was sealed on another desktop, as after a restore there or with a new keyring.
  test_support::TempDir elsewhere;
  // Sealed with a key file in another directory, which the app under test does not use, so its own
  // sealer cannot open the result.
  auto foreign = platform::secrets::file_sealer(elsewhere / "key")->seal("sk-elsewhere");
  ASSERT_TRUE(foreign);
  auto set_key_column = [&](const std::string& value) {
    // Written straight to the column, because the update command would take the sealed text for a
    // plain key and seal it again.
    ASSERT_TRUE(app->store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
      QM_CHECK(c.execute("UPDATE ai_profiles SET api_key = ? WHERE id = ?", value, lost));
      return {};
    }));
  };
  auto key_column = [&] {
    return *app->store.read<std::string>([&](platform::sql::Connection& c) -> platform::sql::Result<std::string> {
      std::string out;
      QM_CHECK(c.query(
          "SELECT api_key FROM ai_profiles WHERE id = ?", [&](platform::sql::Row& r) { out = r.text(0); }, lost));
      return out;
    });
  };
  set_key_column(*foreign);
  // Summaries are assigned to the locked profile and translations to the working one, so one
  // article can be used to try both.
  call_text("set_ai_assignment", {{"feature", "summarize"}, {"profileId", lost}, {"model", "m"}});
  call_text("set_ai_assignment", {{"feature", "translate"}, {"profileId", kept}, {"model", "m"}});
  int64_t id = article("T", "正文");

  auto listed = call_json("list_ai_profiles");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 2u);
  EXPECT_EQ(listed["ok"][0]["has_api_key"], true);
  // The column is not empty, yet a key that cannot be opened is listed as absent. The list itself
  // still succeeds and keeps both profiles.
  EXPECT_EQ(listed["ok"][1]["has_api_key"], false);

  auto speech = [](int64_t p) {
    return Json{{"text", "一句话。"},
                {"sessionId", "s" + std::to_string(p)},
                {"preview", {{"profile_id", p}, {"model", "tts-1"}, {"voice", "alloy"}, {"speed", 1.0}}}};
  };
  const std::string unreadable = "error: AI 调用失败: API key 无法解密，请在设置中重新填写";
  // Each use is tried with the locked profile and then with the working one, to show that the lock
  // does not spread. An empty kept_reply means that success is enough, as for speech, whose reply
  // holds audio.
  struct Use {
    const char* what;
    std::string command;
    Json with_lost, with_kept;
    std::string kept_reply;
  } uses[] = {
      {"connection test",
       "test_ai_profile",
       {{"profileId", lost}, {"model", "m"}},
       {{"profileId", kept}, {"model", "m"}},
       "\"要点\""},
      {"model list", "fetch_ai_models", {{"profileId", lost}}, {{"profileId", kept}}, R"(["m"])"},
      {"article task", "ai_summarize", {{"articleId", id}}, {{"articleId", id}, {"lang", "English"}}, "\"要点\""},
      {"speech preview", "synthesize_speech", speech(lost), speech(kept), ""},
  };
  for (const auto& u : uses) {
    SCOPED_TRACE(u.what);
    size_t before = provider.requests();
    EXPECT_EQ(call_text(u.command, u.with_lost), unreadable);
    EXPECT_EQ(provider.requests(), before) << "the unreadable key reached the provider";
    // An article task takes its profile from the feature's assignment and not from its arguments,
    // so reaching the working profile means calling the other feature. That is why with_kept
    // carries a language.
    std::string command = u.command == "ai_summarize" ? "ai_translate" : u.command;
    auto reply = call_json(command, u.with_kept);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!u.kept_reply.empty() && reply.contains("ok")) {
      EXPECT_EQ(reply["ok"].dump(), u.kept_reply);
    }
  }

  // Editing without a key keeps the sealed value as it is: the old keyring may yet come back.
  EXPECT_EQ(call_text("update_ai_profile",
                      {{"id", lost}, {"name", "Renamed"}, {"baseUrl", provider.server.url("/v1")}, {"apiKey", " "}}),
            "null");
  // The update above sent a blank as the key. It counts as no key given: the name changes and the
  // sealed text stays as it was, byte for byte.
  EXPECT_EQ(key_column(), *foreign);
  // A key entered again makes the profile whole.
  EXPECT_EQ(
      call_text("update_ai_profile",
                {{"id", lost}, {"name", "Renamed"}, {"baseUrl", provider.server.url("/v1")}, {"apiKey", "sk-again"}}),
      "null");
  listed = call_json("list_ai_profiles");
  EXPECT_EQ(listed["ok"][1]["name"], "Renamed");
  EXPECT_EQ(listed["ok"][1]["has_api_key"], true);
  EXPECT_EQ(call_text("ai_summarize", {{"articleId", id}}), "\"要点\"");
  // The last request is the summary just made, so it proves that the new key was stored, unsealed
  // and sent.
  EXPECT_EQ(provider.seen.back().header("authorization").value_or(""), "Bearer sk-again");
}

// A wait that only guards against a hang: every wait below ends at once when the code is right, and the
// stalled requests would otherwise last until their own timeouts of a minute and more.
constexpr auto kHangGuard = std::chrono::seconds(30);

// An article removed during a stream may have left its id to a newer article: the reader that asked still
// gets the text, but the newcomer does not show the old article's result as its own.
TEST_F(AiCommands, AStreamedResultIsKeptOnlyOnTheArticleItWasMadeFor) {
  int64_t id = 0;
  bool replace = false;
  test_support::HttpServer server([&](const HttpRequest&) {
    // Read when the request arrives, so the swap falls between the command's reading of the
    // article and its storing of the result.
    if (replace) {
      EXPECT_TRUE(app->store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
        QM_CHECK(c.execute("DELETE FROM articles WHERE id = ?", id));
        // ?1 is bound once and used twice, as the id and inside the guid, so the newcomer takes
        // over the old id with a guid of its own.
        QM_CHECK(
            c.execute("INSERT INTO articles (id, feed_id, guid, title, content_text, created_at) VALUES (?1, ?2, "
                      "'newcomer ' || ?1, 'New', 'new text', 1)",
                      id, feed_));
        return {};
      }));
    }
    HttpResponse r;
    r.headers.emplace_back("Content-Type", "text/event-stream");
    r.body = "data: {\"choices\":[{\"delta\":{\"content\":\"旧文的结果\"}}]}\n\ndata: [DONE]\n\n";
    return r;
  });
  int64_t p = profile("openai", server.url("/v1"));
  for (const char* feature : {"summarize", "translate"})
    ASSERT_EQ(call_text("set_ai_assignment", {{"feature", feature}, {"profileId", p}, {"model", "m"}}), "null");
  struct Case {
    const char* command;
    Json lang;
  } cases[] = {
      {"ai_summarize_stream", nullptr},
      {"ai_translate_stream", "English"},
      {"ai_interpret_stream", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool replaced : {false, true}) {
      SCOPED_TRACE(std::string(c.command) + (replaced ? " replaced" : " kept"));
      // The number makes each text new. With a repeated text the result could come from the cache,
      // the server would not be asked, and the swap would never happen.
      id = article("T", "正文 " + std::to_string(++n));
      replace = replaced;
      std::vector<std::string> messages;
      auto reply = start(c.command, {{"articleId", id}, {"lang", c.lang}},
                         [&](const Json& message) { messages.push_back(message.dump()); });
      EXPECT_EQ(reply.get(), "null");
      // The same messages are expected whether or not the article was replaced, because the reader
      // who asked gets the text in both cases.
      EXPECT_EQ(messages, (std::vector<std::string>{R"({"type":"delta","text":"旧文的结果"})", R"({"type":"done"})"}));
      Json results = Json::parse(call_text("ai_article_results", {{"articleId", id}}));
      // Here the two cases part: a result is listed for an article that stayed, and none for a
      // newcomer under the old id.
      EXPECT_EQ(results.size(), replaced ? 0u : 1u) << results.dump();
    }
  }
}

// The tag chosen for an article removed during the call is not given to the article that took its id.
TEST_F(AiCommands, AClassificationTagIsKeptOnlyOnTheArticleItWasChosenFor) {
  Provider provider;
  provider.reply = R"({"tag":"Tech"})";
  int64_t p = profile("openai", provider.server.url("/v1"));
  call_text("set_ai_assignment", {{"feature", "classify"}, {"profileId", p}, {"model", "m"}});
  int64_t older = article("Older", "x"), newest = article("Newest", "y");
  bool replaced = false;
  provider.on_chat = [&] {
    // Lets the hook act once. Without it the second request, the one for the older article, would
    // replace the newcomer again.
    if (std::exchange(replaced, true)) return;  // the run takes the newest article first
    EXPECT_TRUE(app->store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
      QM_CHECK(c.execute("DELETE FROM articles WHERE id = ?", newest));
      QM_CHECK(
          c.execute("INSERT INTO articles (id, feed_id, guid, title, content_text, created_at) VALUES (?, ?, "
                    "'newcomer', 'New', 'z', 1)",
                    newest, feed_));
      return {};
    }));
  };
  ASSERT_EQ(call_text("ai_classify_start", {{"labels", {"Tech", "Art"}}}), "null");
  // Two articles were sent to the provider but one tag was stored, and the event counts the stored
  // one: the tag for the removed article is dropped, the tag for the older one kept.
  EXPECT_EQ(shell.wait_for("ai:classify-done", 0), "\"done:1\"");
  auto tag_of = [&](int64_t id) {
    return *app->store.read<std::string>([&](platform::sql::Connection& c) -> platform::sql::Result<std::string> {
      // The word stands for SQL NULL, so an untagged article shows up as readable text in a failed
      // comparison.
      std::string tag = "NULL";
      QM_CHECK(c.query(
          "SELECT ai_tag FROM articles WHERE id = ?",
          [&](platform::sql::Row& r) { tag = r.opt_text(0).value_or("NULL"); }, id));
      return tag;
    });
  };
  EXPECT_EQ(tag_of(newest), "NULL");
  EXPECT_EQ(tag_of(older), "Tech");
}

TEST_F(AiCommands, FirstDeltaArrivesWhileTheServerWithholdsTheRest) {
  // The same two pieces of text in each protocol's own stream format. `first` ends with a blank
  // line and is thus a complete event that can be delivered at once. The openai-responses stream
  // closes with the whole text, which must not come out as a third delta; the gemini stream has no
  // closing event and ends with the body.
  struct Case {
    std::string protocol, first, rest;
  } cases[] = {
      {"openai", "data: {\"choices\":[{\"delta\":{\"content\":\"先\"}}]}\n\n",
       "data: {\"choices\":[{\"delta\":{\"content\":\"后\"}}]}\n\ndata: [DONE]\n\n"},
      {"openai-responses", "event: response.output_text.delta\ndata: {\"delta\":\"先\"}\n\n",
       "event: response.output_text.delta\ndata: {\"delta\":\"后\"}\n\nevent: response.output_text.done\ndata: "
       "{\"text\":\"先后\"}\n\n"},
      {"anthropic", "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"先\"}}\n\n",
       "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"后\"}}\n\nevent: "
       "message_stop\ndata: {}\n\n"},
      {"gemini", "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"先\"}]}}]}\r\n\r\n",
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"后\"}]}}]}\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    // One mutex and one condition serve both directions: the handler waits for `released`, the
    // test for a message. They are declared before the server, so they outlive its handler.
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> messages;
    bool released = false, rest_sent = false;
    test_support::HttpServer server([&](const HttpRequest&) {
      HttpResponse r;
      r.headers.emplace_back("Content-Type", "text/event-stream");
      r.stream = [&](const std::function<bool(std::string_view)>& write) {
        write(c.first);
        {
          std::unique_lock lock(m);
          // Holds back the rest until the test has seen the first delta. A client that collected
          // the whole body first would get nothing to deliver, and the test's own wait would run
          // out.
          changed.wait(lock, [&] { return released; });
        }
        write(c.rest);
        std::lock_guard lock(m);
        rest_sent = true;
      };
      return r;
    });
    int64_t p = profile(c.protocol, server.url("/v1"));
    ASSERT_EQ(call_text("set_ai_assignment", {{"feature", "translate"}, {"profileId", p}, {"model", "m"}}), "null");
    // The protocol is part of the text, so a translation cached by the case before cannot stand in
    // for this stream.
    auto reply = start("ai_translate_selection_stream", {{"text", "first then after " + c.protocol}, {"lang", "中文"}},
                       [&](const Json& message) {
                         std::lock_guard lock(m);
                         messages.push_back(message.dump());
                         changed.notify_all();
                       });
    {
      std::unique_lock lock(m);
      bool arrived = changed.wait_for(lock, kHangGuard, [&] { return !messages.empty(); });
      EXPECT_TRUE(arrived) << "no delta reached the channel while the server withheld the rest";
      EXPECT_FALSE(rest_sent);
      if (arrived) {
        EXPECT_EQ(messages, std::vector<std::string>{R"({"type":"delta","text":"先"})"});
      }
      // Set whether or not the delta arrived; otherwise a failure here would leave the handler
      // waiting and the reply below would never come.
      released = true;
      changed.notify_all();
    }
    EXPECT_EQ(reply.get(), "null");
    std::lock_guard lock(m);
    EXPECT_EQ(messages, (std::vector<std::string>{R"({"type":"delta","text":"先"})", R"({"type":"delta","text":"后"})",
                                                  R"({"type":"done"})"}));
  }
}

TEST_F(AiCommands, CancellingSpeechClosesAStalledRequestAtOnce) {
  struct Case {
    const char* what;
    std::string protocol;
    HttpResponse::Stall stall;
  } cases[] = {
      {"no answer at all", "openai", HttpResponse::Stall::before_headers},
      {"headers and then nothing", "gemini", HttpResponse::Stall::after_headers},
  };
  int session = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `asked` is fulfilled when the request has reached the server, `gone` when the server sees
    // the client close the connection.
    std::promise<void> asked, gone;
    test_support::HttpServer server([&](const HttpRequest&) {
      HttpResponse r;
      r.stall = c.stall;
      r.body = std::string(4096, ' ');  // announced, so that the headers alone do not end the reply
      r.on_client_gone = [&] { gone.set_value(); };
      asked.set_value();
      return r;
    });
    int64_t p = profile(c.protocol, server.url("/v1"));
    // The speech calls below pass a null preview, so the profile, model and voice come from these
    // saved settings.
    ASSERT_EQ(call_text("set_speech_settings",
                        {{"settings", {{"profile_id", p}, {"model", "tts-1"}, {"voice", "alloy"}, {"speed", 1.0}}}}),
              "null");
    // A new session for each case, because a stopped one stays stopped and would be refused before
    // any request.
    std::string id = "reading-" + std::to_string(++session);
    auto reply =
        start("synthesize_speech", {{"text", "港口的新码头开放了。"}, {"sessionId", id}, {"preview", nullptr}});
    // The cancel must meet a request under way. Sent too early, it would lead to the refusal
    // without a request that the end of this test checks, and the stall would not be tried.
    ASSERT_EQ(asked.get_future().wait_for(kHangGuard), std::future_status::ready) << "the request never came";
    EXPECT_EQ(call_text("cancel_speech", {{"sessionId", id}}), "null");
    ASSERT_EQ(reply.wait_for(kHangGuard), std::future_status::ready) << "the stalled request outlived its cancel";
    EXPECT_EQ(reply.get(), "error: 朗读已停止");
    // The reply alone could come from a command that gave up waiting and left its connection
    // behind; this shows that the connection was closed as well.
    EXPECT_EQ(gone.get_future().wait_for(kHangGuard), std::future_status::ready) << "the connection stayed open";
    // A later request of a stopped reading is refused without reaching the provider.
    EXPECT_EQ(call_text("synthesize_speech", {{"text", "再来一句。"}, {"sessionId", id}, {"preview", nullptr}}),
              "error: 朗读已停止");
    // Still one request, so the second call on the stopped session was turned away before it
    // reached the network.
    EXPECT_EQ(server.requests(), 1);
  }
}

// A Content-Type is read only when it is printable ASCII and tabs; one with any other byte counts as none,
// and the body alone decides.
TEST_F(AiCommands, SpeechTakesAContentTypeOnlyWhenItIsPrintable) {
  // Captured by reference and changed before each call, so one server can send the different
  // types.
  std::string type;
  test_support::HttpServer server([&](const HttpRequest&) {
    HttpResponse r;
    r.headers.emplace_back("Content-Type", type);
    r.body = "ID3\x04\x00 an mp3 file";
    return r;
  });
  int64_t p = profile("openai", server.url("/v1"));
  Json preview = {{"profile_id", p}, {"model", "tts-1"}, {"voice", "alloy"}, {"speed", 1.5}};
  // Pairs the type sent with the error or the MIME type expected. Plain "text/plain" is believed
  // and refused as not playable. With the bytes of an accented letter or with 0x7F, which is ASCII
  // but not printable, the same type is ignored and the ID3 mark at the start of the body yields
  // audio/mpeg. A tab is allowed.
  const std::pair<std::string, std::string> cases[] = {
      {"text/plain", "error: AI 调用失败: 朗读端点未返回可播放音频，请检查语音模型与协议"},
      {"text/plain; name=\xC3\xA9t\xC3\xA9", "audio/mpeg"},
      {"text/plain;\x7F", "audio/mpeg"},
      {"audio/mpeg;\tq=1", "audio/mpeg"},
  };
  for (const auto& [sent, expected] : cases) {
    type = sent;
    std::string got = call_text("synthesize_speech", {{"text", "一句。"}, {"sessionId", "s"}, {"preview", preview}});
    // The expected column holds either kind of outcome, so the reply decides how it is compared:
    // an error as a whole, a success by its "mime" member.
    if (got.rfind("error: ", 0) == 0)
      EXPECT_EQ(got, expected) << sent;
    else
      EXPECT_EQ(Json::parse(got).at("mime"), expected) << sent;
  }
}

// Speech is sent as the completions are, with no agent of ours.
TEST_F(AiCommands, SpeechSendsNoAgentOfOurs) {
  std::mutex m;
  std::vector<std::string> agents;
  test_support::HttpServer server([&](const HttpRequest& r) {
    std::lock_guard lock(m);
    // A missing header is recorded as "none", which the last check can tell apart from a header
    // sent empty.
    agents.push_back(r.header("user-agent").value_or("none"));
    HttpResponse out;
    out.headers.emplace_back("Content-Type", "audio/mpeg");
    out.body = "ID3\x04\x00" + std::string(64, 'a');
    return out;
  });
  int64_t p = profile("openai", server.url("/v1"));
  Json preview = {{"profile_id", p}, {"model", "tts-1"}, {"voice", "alloy"}, {"speed", 1.0}};
  std::string got = call_text("synthesize_speech", {{"text", "一句。"}, {"sessionId", "s"}, {"preview", preview}});
  EXPECT_EQ(Json::parse(got).at("mime"), "audio/mpeg") << got;
  EXPECT_EQ(agents, std::vector<std::string>{"none"});
}

// A request that never got an answer is the provider's failure; an answer that breaks off while its body is
// read is the network's.
TEST_F(AiCommands, SpeechTellsANoAnswerFromABrokenBody) {
  test_support::HttpServer server([&](const HttpRequest& r) {
    HttpResponse out;
    out.headers.emplace_back("Content-Type", "audio/mpeg");
    out.body = "ID3\x04\x00" + std::string(4096, 'a');
    // The body is longer than the 100 bytes sent before the connection closes, so the headers
    // arrive intact and the failure falls in the reading of the body.
    out.truncate_at = 100;
    if (r.target.starts_with("/large"))
      out.raw = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 40000000\r\n\r\nID3";
    return out;
  });
  // The first two bases get an answer whose body cannot be taken in whole, one for being cut off
  // and one for its announced size; these are network errors. The third gets no answer at all, and
  // the error points to the base URL instead.
  const std::pair<std::string, std::string> cases[] = {
      {server.url("/v1"), "error: 网络请求失败: transfer closed"},
      {server.url("/large/v1"), "error: 网络请求失败: response body exceeds the limit"},
      {"http://127.0.0.1:9/v1", "error: AI 调用失败: Speech 连接失败，请检查 base_url 与网络"},
  };
  for (const auto& [base, expected] : cases) {
    int64_t p = profile("openai", base);
    Json preview = {{"profile_id", p}, {"model", "tts-1"}, {"voice", "alloy"}, {"speed", 1.0}};
    std::string got = call_text("synthesize_speech", {{"text", "一句。"}, {"sessionId", "s"}, {"preview", preview}});
    EXPECT_EQ(got.rfind(expected, 0), 0u) << base << ": " << got;
  }
}

// The page's calls are read keeping every key they give; a record of the AI commands that names one of its
// keys twice is refused before anything is sent, and so is one whose key is missing.
TEST_F(AiCommands, RefusesARecordThatGivesAKeyTwice) {
  Provider provider;
  int64_t p = profile("openai", provider.server.url("/v1"));
  ASSERT_EQ(call_text("set_ai_assignment", {{"feature", "summarize"}, {"profileId", p}, {"model", "m"}}), "null");
  int64_t id = article("T", "正文");
  std::string base = provider.server.url("/v1");
  // Left without its closing brace, so a case can append a repeated key before closing it, and the
  // last check can close it as it is.
  std::string settings = R"({"profile_id":)" + std::to_string(p) + R"(,"model":"tts-1","voice":"alloy","speed":1)";
  // The repeats sit at different depths: in the connection's config, in the speech settings and in
  // an entry of the chat history. The last case repeats "extra", which the record does not know,
  // and goes through, so the refusal concerns the record's own keys.
  struct Case {
    const char* command;
    std::string args;
    std::string twice;  // the key named in the refusal, empty when the call goes through
  } cases[] = {
      {"test_ai_connection",
       R"({"config":{"provider":"gemini","provider":"openai","api_key":"","base_url":")" + base + R"(","model":"m"}})",
       "provider"},
      {"test_ai_connection",
       R"({"config":{"provider":"openai","api_key":"","base_url":")" + base + R"(","model":"m","model":"n"}})",
       "model"},
      {"set_speech_settings", R"({"settings":)" + settings + R"(,"voice":"echo"}})", "voice"},
      {"synthesize_speech", R"({"text":"一句。","sessionId":"s","preview":)" + settings + R"(,"speed":2}})", "speed"},
      {"ai_chat_stream",
       R"({"articleId":)" + std::to_string(id) +
           R"(,"channel":1,"question":"q","history":[{"role":"user","content":"a"},{"role":"user","role":"assistant","content":"b"}]})",
       "role"},
      {"ai_chat_stream",
       R"({"articleId":)" + std::to_string(id) +
           R"(,"channel":1,"question":"q","history":[{"role":"user","content":"a","content":"b"}]})",
       "content"},
      {"test_ai_connection",
       R"({"config":{"provider":"openai","api_key":"","base_url":")" + base + R"(","model":"m","extra":1,"extra":2}})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The cases are kept as text because a Json object built in code holds a key once. This parser
    // preserves the repeat, so that the command gets to see it.
    auto args = platform::json::parse_keeping_repeats(c.args);
    ASSERT_TRUE(args);
    size_t before = provider.requests();
    std::string got = call_text(c.command, *args);
    if (c.twice.empty()) {
      EXPECT_EQ(got, "\"要点\"");
      continue;
    }
    EXPECT_NE(got.find("duplicate field `" + c.twice + "`"), std::string::npos) << got;
    // The refusal comes while the arguments are read, so the provider is not asked even where the
    // rest of the record would do.
    EXPECT_EQ(provider.requests(), before);
  }
  // A key given once still reads as before.
  auto once = platform::json::parse_keeping_repeats(R"({"settings":)" + settings + "}}");
  // The first of the two added braces closes the settings, the second the arguments. These are the
  // settings refused above, without the second "voice".
  EXPECT_EQ(call_text("set_speech_settings", *once), "null");
}

// A clock set before 1970 ends the digest and the classification before they ask the provider.
TEST_F(AiCommands, DigestAndClassificationRefuseAClockBefore1970) {
  Provider provider;
  int64_t p = profile("openai", provider.server.url("/v1"));
  for (const char* feature : {"summarize", "classify"})
    ASSERT_EQ(call_text("set_ai_assignment", {{"feature", feature}, {"profileId", p}, {"model", "m"}}), "null");
  // Gives both tasks something to work on, so the errors below come from the clock and not from an
  // empty store.
  article("未读", "正文");
  using std::chrono::system_clock;
  // A full day before the epoch, and a single millisecond. The second is the edge: cut to whole
  // seconds, -1 ms becomes 0 and would pass for the first moment of 1970.
  const tidewell_core::ai::tasks::Clock clocks[] = {
      [] { return system_clock::time_point(-std::chrono::hours(24)); },
      [] { return system_clock::time_point(-std::chrono::milliseconds(1)); },
  };
  for (auto clock : clocks) {
    // Called directly because the core functions take the clock as a parameter.
    auto digest = tidewell_core::ai::tasks::unread_digest_stream(
        app->store, 24, std::nullopt, [](std::string_view) {}, clock);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().display(), "AI 调用失败: 系统时间异常");
    std::atomic<bool> cancel{false};
    auto run = tidewell_core::ai::tasks::classify_batch(app->store, {{"科技"}, {}, {}, {}, {}}, cancel, {}, {}, clock);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), "AI 调用失败: 系统时间异常");
  }
  // Covers both clocks and both tasks: the time was checked before a request was made.
  EXPECT_EQ(provider.requests(), 0u);
}

}  // namespace
