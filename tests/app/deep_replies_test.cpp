// Replies and files nested far deeper than any real one, at every place that reads such a tree from outside.
// Each case runs in a child process, so that a crash fails that case and not the whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/wemp/client.hpp"
#include "tests/support/command_test.hpp"
#include "tests/support/http_server.hpp"

namespace {

using test_support::HttpRequest;
using test_support::HttpResponse;
using tidewell_app_lib::Json;

// Reserves the full length first, so that building strings of many thousand pieces does not
// reallocate along the way. The count must not be negative, since the cast would turn it into a
// huge size.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Valid JSON of the given depth and nothing else: arrays(3) is "[[[]]]". A reader therefore meets
// depth alone, not a syntax error.
std::string arrays(int depth) { return repeated("[", depth) + repeated("]", depth); }
// The closing tag must match the opening one for the result to be well formed: "<d>", "</d>" and 2
// give "<d><d></d></d>".
std::string elements(std::string_view open, std::string_view close, int depth) {
  return repeated(open, depth) + repeated(close, depth);
}

// The defaults describe an ordinary successful JSON reply, so a case names a type or status only
// where it departs from that.
HttpResponse body(std::string text, std::string type = "application/json", int status = 200) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(type));
  r.body = std::move(text);
  return r;
}

class DeepReplies : public test_support::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A fatal failure in the base set-up returns from that function only, so without this check
    // the lines below would run on an app that may not have been made.
    if (HasFatalFailure()) return;
    app->fetcher = *tidewell_core::feed::Fetcher::create();
    // Icon lookups are never run: no test here is about icons.
    app->icon_queue = std::make_shared<tidewell_core::feed::IconQueue>([](std::function<void()>) {});
  }

  // The base address belongs to a server that exists only while its case runs, so each case that
  // needs a profile makes its own and uses the id at once.
  int64_t ai_profile(const std::string& base) {
    auto added =
        call_json("add_ai_profile", {{"name", "P"}, {"protocol", "openai"}, {"baseUrl", base}, {"apiKey", "k"}});
    return added["ok"]["id"].get<int64_t>();
  }

  // Runs a streaming command to its end and answers its channel messages, one per line.
  std::string streamed(const std::string& name, Json args) {
    // Messages may arrive on another thread than the one waiting here, so the text they are
    // gathered in is guarded.
    std::mutex m;
    std::string messages;
    // The local variable hides the member function of the same name, hence the "this->" in the
    // call.
    auto invocation = this->invocation();
    invocation.channel = [&](const Json& message) {
      std::lock_guard lock(m);
      messages += message.dump() + "\n";
    };
    std::promise<void> done;
    // The reply marks the end of the stream. The callbacks refer to locals of this function, so it
    // must not return before the reply has come.
    invocation.reply = [&](tidewell_app_lib::Reply) { done.set_value(); };
    EXPECT_TRUE(table.invoke(name, std::move(args), std::move(invocation)));
    done.get_future().wait();
    std::lock_guard lock(m);
    return messages;
  }

  // Writes the row directly, so the HTML is stored exactly as given, with no feed parser in
  // between. The feed comes first because the article row needs its id.
  int64_t article_with(const std::string& link, const std::string& html) {
    int64_t feed = call_json("add_feed", {{"url", "http://example.test/feed"}})["ok"]["id"];
    return *app->store.write<int64_t>([&](platform::sql::Connection& c) -> platform::sql::Result<int64_t> {
      QM_CHECK(c.execute(
          "INSERT INTO articles (feed_id, guid, link, title, content_html, created_at) VALUES (?, 'g', ?, 't', ?, 1)",
          feed, link, html));
      // Read inside the same write, on the same connection, so that no other insert can come
      // between and change the answer.
      return c.last_insert_rowid();
    });
  }
};

// Shared by the cases in which the reader refuses the tree at its limit and says so; the trees
// here are 100000 levels or more, far past 512.
const std::string kTooDeep = "nesting deeper than 512 levels";

TEST_F(DeepReplies, NoEntryPointCrashesOnADeepTree) {
  // The threadsafe style starts the test program anew for each child instead of only forking,
  // since a fork carries over just the calling thread. The child runs the fixture's set-up and
  // this test again up to its own statement, so everything before the loop has to give the same
  // result each time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string deep = arrays(100000);
  // A deep member followed by another: the shape whose parse itself overflowed.
  const std::string deep_member = R"({"x":)" + deep + R"(,"choices":[{"message":{"content":"ok"}}],"id":1})";
  // A deep member at the end: its parse alone survived, copies and dumps of it did not.
  const std::string deep_last = arrays(200000);
  // Each level takes 11 bytes, so this is about 1.1 MB of HTML.
  std::string deep_html = elements("<div>", "</div>", 100000);

  struct Case {
    const char* what;
    // Answers every request of the case; where a sign-in must succeed first, it looks at the
    // request to tell the calls apart.
    std::function<HttpResponse(const HttpRequest&)> serve;
    // Makes the call under test and gives back its answer as text. It receives the server because
    // the address is known only once that runs, inside the child.
    std::function<std::string(const test_support::HttpServer&)> run;
    std::string outcome;  // a piece of what the call answers
  } cases[] = {
      {"AI connection test", [&](const HttpRequest&) { return body(deep_member); },
       [this](const test_support::HttpServer& s) {
         // The configuration travels with the call, so no stored profile is needed.
         Json config = {{"provider", "openai"}, {"base_url", s.url("/v1")}, {"api_key", "k"}, {"model", "m"}};
         return this->call_text("test_ai_connection", {{"config", config}});
       },
       kTooDeep},
      {"Miniflux sign-in", [&](const HttpRequest&) { return body(deep_member); },
       [this](const test_support::HttpServer& s) {
         Json input = {{"kind", "miniflux"}, {"name", "m"}, {"endpoint", s.url("/")}, {"credential", "t"}};
         return this->call_text("connect_account", {{"input", input}});
       },
       kTooDeep},
      {"Tiny Tiny RSS sign-in", [&](const HttpRequest&) { return body(R"({"status":0,"content":)" + deep + "}"); },
       [this](const test_support::HttpServer& s) {
         Json input = {{"kind", "ttrss"}, {"name", "t"}, {"endpoint", s.url("/")}, {"username", "u"}};
         return this->call_text("connect_account", {{"input", input}});
       },
       kTooDeep},
      {"Tiny Tiny RSS sync",
       [&](const HttpRequest& r) {
         // The login gets a normal session, so that the deep reply meets the later calls; the
         // sign-in case above covers a deep login.
         if (r.body.find("\"login\"") != std::string::npos) return body(R"({"status":0,"content":{"session_id":"s"}})");
         return body(R"({"status":0,"content":)" + deep_last + "}");
       },
       [this](const test_support::HttpServer& s) {
         Json input = {{"kind", "ttrss"}, {"name", "t"}, {"endpoint", s.url("/")}, {"username", "u"}};
         Json account = this->call_json("connect_account", {{"input", input}});
         // A failed sign-in is handed back as it is. It lacks the expected text unless it was
         // itself refused for depth, and it shows up in the failure message.
         if (!account.contains("ok")) return account.dump();
         return this->call_text("sync_account", {{"id", account["ok"]["id"]}});
       },
       kTooDeep},
      {"stream error",
       [&](const HttpRequest&) {
         // One server-sent event: the JSON holds no line break, so it fits a single data line, and
         // the empty line ends the event.
         return body("event: error\ndata: {\"error\":" + deep_last + "}\n\n", "text/event-stream");
       },
       [this](const test_support::HttpServer& s) {
         int64_t p = this->ai_profile(s.url("/v1"));
         // The model and profile are assigned before streaming starts, as the streaming call
         // itself names neither.
         this->call_text("set_ai_assignment", {{"feature", "translate"}, {"profileId", p}, {"model", "m"}});
         return this->streamed("ai_translate_selection_stream", {{"text", "x"}, {"lang", "中文"}});
       },
       R"("type":"error")"},
      {"speech error",
       [&](const HttpRequest&) { return body(R"({"error":{"code":)" + deep_last + "}}", "application/json", 500); },
       [this](const test_support::HttpServer& s) {
         // The preview names the profile and voice directly, so no assignment is made. With status
         // 500 the deep body is an error description, and the expected answer need only name the
         // status.
         Json preview = {
             {"profile_id", this->ai_profile(s.url("/v1"))}, {"model", "tts-1"}, {"voice", "a"}, {"speed", 1.0}};
         return this->call_text("synthesize_speech", {{"text", "一句。"}, {"sessionId", "s"}, {"preview", preview}});
       },
       "朗读 HTTP 500"},
      {"gathering-service data",
       [&](const HttpRequest& r) {
         // The login yields a token and every other address the deep data, so the failure belongs
         // to the request after sign-in.
         if (r.target.find("/auth/login") != std::string::npos)
           return body(R"({"code":0,"data":{"access_token":"tok"}})");
         return body(R"({"code":0,"data":)" + deep_last + "}");
       },
       [](const test_support::HttpServer& s) {
         tidewell_core::wemp::WempClient client(s.url(""));
         auto got = client.get_json("/message_tasks");
         // A value that parsed would be dumped, which walks the tree once more, so that path is
         // exercised too.
         return got ? got->dump() : got.error().display();
       },
       "服务返回异常"},
      {"JSON Feed",
       [&](const HttpRequest&) {
         // The deep member is one the format does not define and stands before "items", so the
         // parser has to get past it to reach the articles.
         return body(R"({"version":"https://jsonfeed.org/version/1.1","x":)" + deep + R"(,"items":[]})");
       },
       [this](const test_support::HttpServer& s) {
         int64_t feed = this->call_json("add_feed", {{"url", s.url("/feed.json")}})["ok"]["id"];
         return this->call_text("refresh_feed_cmd", {{"feedId", feed}});
       },
       "无效的 JSON"},
      {"RSS feed",
       [&](const HttpRequest&) {
         // Unlike the JSON Feed case, this one must succeed: the depth lies inside a single
         // description, and the item still counts as fetched.
         return body("<rss version=\"2.0\"><channel><title>t</title><item><guid>g</guid><description>" +
                         elements("<d>", "</d>", 100000) + "</description></item></channel></rss>",
                     "application/rss+xml");
       },
       [this](const test_support::HttpServer& s) {
         int64_t feed = this->call_json("add_feed", {{"url", s.url("/rss")}})["ok"]["id"];
         return this->call_text("refresh_feed_cmd", {{"feedId", feed}});
       },
       "fetched:1"},
      {"OPML", [](const HttpRequest&) { return body(""); },
       [this](const test_support::HttpServer&) {
         std::string opml = "<opml><body>" +
                            elements("<outline text=\"f\">", "</outline>", 100000)
                                .insert(100000 * 17, "<outline xmlUrl=\"http://a.example/f\"/>") +
                            "</body></opml>";
         return this->call_text("import_opml", {{"text", opml}, {"folderId", nullptr}, {"honorOpmlFolders", true}});
       },
       "文件在此条目中途结束"},
      {"article HTML", [](const HttpRequest&) { return body(""); },
       [&, this](const test_support::HttpServer&) {
         int64_t id = this->article_with("", deep_html);
         // Cut to 200 bytes because the answer may carry the whole article; the expected "id"
         // therefore has to appear near its start.
         return this->call_text("get_article", {{"articleId", id}}).substr(0, 200);
       },
       "\"id\":"},
      {"full-text page",
       [&](const HttpRequest&) { return body("<html><body>" + deep_html + "</body></html>", "text/html"); },
       [this](const test_support::HttpServer& s) {
         // The stored teaser is shallow, so the only deep tree is the page that the article's link
         // leads to. The call must answer that extraction failed, not crash.
         int64_t id = this->article_with(s.url("/page"), "<p>teaser</p>");
         return this->call_text("fetch_fulltext", {{"articleId", id}}).substr(0, 200);
       },
       "全文提取失败"},
  };
  // The child prints at most 400 bytes of the answer to stderr, and EXPECT_EXIT searches that text
  // for the outcome, read as a regular expression. A crash ends the child by a signal, so the
  // demand for exit code 0 fails. Leaving through _Exit skips destructors and exit handlers, hence
  // the explicit flush before it.
  for (auto& c : cases) {
    EXPECT_EXIT(
        {
          test_support::HttpServer server(c.serve);
          std::string got = c.run(server);
          std::fprintf(stderr, "%s\n", got.substr(0, 400).c_str());
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), c.outcome)
        << c.what;
  }
}

}  // namespace
