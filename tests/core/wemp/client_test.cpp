/*
 * Plays the service with handler lambdas on local servers, points a WempClient at them, and checks
 * the client's results together with the requests the handlers saw. Handlers and tests share local
 * variables by reference, so those are declared before the server that uses them. Where connecting
 * fails, set_pause swaps the wait between attempts for a callback, so the retry tests count pauses
 * instead of sleeping. Failures are checked by their user-facing text, so rewording one in the
 * client breaks a test here.
 */
#include "core/wemp/client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/tcp.hpp"
#include "tests/support/http_server.hpp"

namespace {

using namespace tidewell_core::wemp;
using test_support::HttpRequest;
using test_support::HttpResponse;

// The content type stays JSON whatever the body holds; some tests pass HTML or plain text to see
// how the client reports it.
HttpResponse json(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

// A minimal login reply that read_envelope accepts: code 0 and the required access_token.
const char* kLogin = R"({"code":0,"data":{"access_token":"tok"}})";

// Pins the envelope rules through has_value() alone: both the object and the array form are read,
// and a wrong type or a missing required field fails the whole reading rather than yielding a
// default.
TEST(WempEnvelope, ReadsStrictly) {
  struct Case {
    const char* body;
    bool readable;
  };
  const Case cases[] = {
      {R"({"code":0,"data":{"access_token":"a"}})", true},
      {R"([0,"m",{"access_token":"a"}])", true},
      {R"([0,"m"])", false},                                   // array form needs its data element
      {R"({"code":"0","data":{"access_token":"a"}})", false},  // a string is no integer
      {R"({"code":0.0,"data":{"access_token":"a"}})", false},
      {R"({"code":0,"code":0,"data":{"access_token":"a"}})", false},    // listed key twice
      {R"({"code":0,"x":1,"x":2,"data":{"access_token":"a"}})", true},  // unlisted key twice
      {R"({"Code":0})", false},
      {R"({"code":0,"data":{}})", false},  // access_token required
      {R"({"code":0,"message":null})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_envelope<LoginData>(std::string_view(c.body)).has_value(), c.readable) << c.body;

  auto shelf =
      read_envelope<BookshelfData>(std::string_view(R"({"code":0,"data":{"books":[{"book_id":"a"},{"title":"t"}]}})"));
  EXPECT_FALSE(shelf);  // one entry without book_id spoils the whole shelf
  // The string "true" does not pass for a boolean, just as the number 5 below does not pass for a
  // string id.
  auto status = read_envelope<QrStatusData>(std::string_view(R"({"code":0,"data":{"login_status":"true"}})"));
  EXPECT_FALSE(status);
  auto add = read_envelope<AddMpData>(std::string_view(R"({"code":0,"data":{"id":5}})"));
  EXPECT_FALSE(add);
}

TEST(WempClient, NormalisesTheBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ", "http://localhost:8001"}, {"///", "http://localhost:8001"}, {" http://h:1// ", "http://h:1"},
      {"h:2", "http://h:2"},           {"HTTP://h", "http://HTTP://h"},  {"http://", "http://http:"},
      {"https://h/", "https://h"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WempClient(in).base_url(), out) << in;
}

// The first call produces four requests: login (t1), the read refused with 401, a second login
// (t2), and the read again with t2.
TEST(WempClient, LogsInOnceMoreAfter401AndReadsErrorTexts) {
  // The handler runs on the server's side while the test body reads the list, so both take this
  // lock.
  std::mutex m;
  std::vector<std::string> seen;
  std::atomic<int> logins{0};
  test_support::HttpServer server([&](const HttpRequest& r) {
    std::lock_guard hold(m);
    seen.push_back(r.method + " " + r.target + " " + r.header("authorization").value_or("-"));
    if (r.target == "/api/v1/wx/auth/login") {
      EXPECT_EQ(r.body, "username=admin&password=tulip%40580");
      // Each login hands out a new token, t1 and then t2, so the Authorization header shows which
      // login a request relies on. The doubled braces are fmt's escape for literal ones.
      return json(200, fmt::format(R"({{"code":0,"data":{{"access_token":"t{}"}}}})", ++logins));
    }
    if (r.target == "/api/v1/wx/weread") {
      // Refusing t1 alone means the call can succeed only if the repeated request carries the new
      // token.
      if (r.header("authorization") == "Bearer t1") return json(401, R"({"detail":"expired"})");
      return json(500, R"({"code":0,"data":{"configured":true}})");  // the status decides nothing
    }
    // This reply has no code at all; the error text is taken from detail.message.
    if (r.target == "/api/v1/wx/weread/qr/code") return json(200, R"({"detail":{"message":"busy"}})");
    if (r.target == "/api/v1/wx/weread/qr/status") return json(200, "<html>" + std::string(300, 'x'));
    return json(200, R"({"code":3})");
  });
  WempClient client(server.url("/"));
  auto configured = client.auth_status();
  ASSERT_TRUE(configured) << configured.error().detail();
  EXPECT_TRUE(*configured);
  // One login for the first request and one after the 401.
  EXPECT_EQ(logins, 2);
  auto qr = client.qr_start(1);
  ASSERT_FALSE(qr);
  EXPECT_EQ(qr.error().detail(), "busy");
  auto status = client.qr_status();
  ASSERT_FALSE(status);
  // An unreadable body is quoted up to 120 characters: the 6 of "<html>" and 114 of the 300 x's.
  EXPECT_EQ(status.error().detail(), "服务返回异常：<html>" + std::string(114, 'x'));
  auto shelf = client.bookshelf();
  ASSERT_FALSE(shelf);
  EXPECT_EQ(shelf.error().detail(), "");  // code 3, no message
  // The three later calls reuse t2; their failures are not a 401 and cause no new login.
  EXPECT_EQ(logins, 2);
  std::lock_guard hold(m);
  // Entries 0 and 2 are the logins, so the two reads stand at 1 and 3.
  EXPECT_EQ(seen[1], "GET /api/v1/wx/weread Bearer t1");
  EXPECT_EQ(seen[3], "GET /api/v1/wx/weread Bearer t2");
}

// The login's password and the token it gave never follow a redirect to another host.
TEST(WempClient, SendsNoCredentialToAnotherHost) {
  // Counts requests that reach the other host; connections() at the end also covers a connection
  // opened without a request.
  std::atomic<int> elsewhere{0};
  test_support::HttpServer other([&](const HttpRequest&) {
    ++elsewhere;
    return json(200, kLogin);
  });
  // Chooses which request meets the redirect. When false, the login itself is redirected, which
  // would carry the password; when true, the login succeeds and the next request, which carries
  // the token, is redirected.
  std::atomic<bool> answer_login = false;
  // The redirect as a well-behaved server writes it, and as heads that a looser reading would take for one
  // to the service's own origin.
  std::string own;
  // Each entry builds a status line and headers without the closing blank line, which the handler
  // adds. Seven spellings, each with and without a working login, give 14 rounds.
  std::vector<std::function<std::string(const std::string&)>> spellings = {
      [](const std::string& to) { return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to + "\r\n"; },
      [](const std::string& to) { return "HTTP/1.1 307 X\r\nLocation:\r\nLocation: " + to + "\r\n"; },
      [&](const std::string& to) {
        // The space before the colon makes the first field name malformed; it points to the
        // service's own address, while the proper field after it names the other host.
        return "HTTP/1.1 307 X\r\nLocation : " + own + "/api/v1/wx/x\r\nLocation: " + to + "\r\n";
      },
      [](const std::string& to) { return "HTTP/1.1  307 X\r\nLocation: " + to + "\r\n"; },
      [&](const std::string& to) { return "HTTP/1.1 307 X\r\nLocation: " + to + "\r\n " + own + "/api/v1/wx/x\r\n"; },
      [&](const std::string& to) {
        // An interim 103 reply comes first with a harmless Location; the final 307 after its blank
        // line is the one that counts.
        return "HTTP/1.1 103 Early Hints\r\nLocation: " + own +
               "/api/v1/wx/x\r\n\r\nHTTP/1.1 307 X\r\nLocation: " + to + "\r\n";
      },
      // A body that never ends.
      [](const std::string& to) { return "HTTP/1.1 308 X\r\nLocation: " + to + "\r\nTransfer-Encoding: chunked\r\n"; },
  };
  std::atomic<size_t> spelling{0};
  test_support::HttpServer server([&](const HttpRequest& r) {
    if (answer_login && r.target == "/api/v1/wx/auth/login") return json(200, kLogin);
    HttpResponse out;
    // The target keeps the path of the request, so a followed redirect would arrive at the same
    // endpoint on the other server.
    out.raw = spellings[spelling](other.url(r.target)) + "Content-Length: 0\r\n\r\n";
    return out;
  });
  // The address is known only once the server exists. The lambdas hold own by reference, so
  // setting it here, before the first request, is enough.
  own = server.url("");
  // The message names scheme, host and port of the refused target, without its path.
  std::string refused = "redirect to another host refused: http://127.0.0.1:" + std::to_string(other.port());
  for (size_t i = 0; i < spellings.size(); ++i) {
    spelling = i;
    for (bool login : {false, true}) {
      SCOPED_TRACE(std::string(login ? "token" : "password") + " spelling " + std::to_string(i));
      answer_login = login;
      // A new client for each round starts without a token, so no login from an earlier round can
      // hide a redirected one.
      WempClient client(server.url("/"));
      auto status = client.auth_status();
      ASSERT_FALSE(status);
      // The service answered: no hint that it may still be starting.
      EXPECT_EQ(status.error().display(), "网络请求失败: " + refused);
    }
  }
  EXPECT_EQ(elsewhere, 0);
  // Stricter than the check above: the other host must not even see a connection.
  EXPECT_EQ(other.connections(), 0);
}

TEST(WempClient, ReachesAServiceThatStartsLate) {
  // The port is taken but refuses connections until the service starts listening during the third pause.
  test_support::HttpServer server([](const HttpRequest& r) { return json(200, r.method == "POST" ? kLogin : ""); },
                                  test_support::HttpServer::Start::bound_only);
  int pauses = 0;
  WempClient client(server.url("/"));
  // The callback stands in for the real wait. Attempts one to three are refused, the third pause
  // opens the port, and the fourth attempt succeeds.
  client.set_pause([&](std::chrono::milliseconds d) {
    EXPECT_EQ(d.count(), 2000);
    if (++pauses == 3) server.start_listening();
  });
  auto logged_in = client.login();
  ASSERT_TRUE(logged_in) << logged_in.error().detail();
  EXPECT_TRUE(client.has_token());
  EXPECT_EQ(pauses, 3);
  // Refused connections never reach the handler, so the server has seen the one successful login.
  EXPECT_EQ(server.requests(), 1);
}

// Ten attempts have nine gaps between them, hence nine pauses of 2000 ms and no pause after the
// last failure.
TEST(WempClient, GivesUpAfterTenConnectionAttempts) {
  // A port that nothing listens on.
  auto port = platform::net::probe_bind_any(0);
  ASSERT_TRUE(port);
  int pauses = 0;
  WempClient early("http://127.0.0.1:" + std::to_string(*port));
  early.set_pause([&](std::chrono::milliseconds d) {
    EXPECT_EQ(d.count(), 2000);
    ++pauses;
  });
  auto failed = early.login();
  ASSERT_FALSE(failed);
  EXPECT_EQ(pauses, 9);
  EXPECT_TRUE(failed.error().detail().starts_with("连接本地服务失败："));
  // The hint that the service may still be starting belongs to failed connections; a refused
  // redirect must not carry it.
  EXPECT_TRUE(failed.error().detail().ends_with("（服务可能还在启动，请稍候再试）"));
}

// Repeats the check on giving up for get, post and put, so that no kind of request skips the retry
// loop.
TEST(WempClient, EveryRequestWaitsForTheService) {
  using Call = std::function<tidewell_core::Result<Json>(WempClient&)>;
  const std::pair<const char*, Call> cases[] = {
      {"get", [](WempClient& c) { return c.get_json("/weread"); }},
      {"post", [](WempClient& c) { return c.post_json("/mps", Json::object()); }},
      {"put", [](WempClient& c) { return c.put_empty("/message_tasks/job/fresh"); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    int pauses = 0;
    // The client is kept outside the inner block because it must outlive the server, which is
    // destroyed at the block's end.
    std::optional<WempClient> client;
    {
      test_support::HttpServer server([&](const HttpRequest&) { return json(200, kLogin); });
      client.emplace(server.url());
      client->set_pause([&](std::chrono::milliseconds) { ++pauses; });
      ASSERT_TRUE(client->login());
    }
    // The service went away after the login, as a restarting container does: the request is tried ten times.
    auto failed = call(*client);
    ASSERT_FALSE(failed);
    // The login met a listening server and added no pause, so all nine belong to the failed call.
    EXPECT_EQ(pauses, 9);
    EXPECT_TRUE(failed.error().detail().starts_with("连接本地服务失败：")) << failed.error().detail();
  }
}

// Covers the ways a login is turned down: an HTTP error, whose status and body are quoted, and a
// readable envelope with a nonzero code, whose message is quoted with a hint about the default
// credentials.
TEST(WempClient, LoginFailuresNameTheStatus) {
  test_support::HttpServer server([&](const HttpRequest& r) {
    // The login form has a password field, so the login gets the 401.
    if (r.body.find("password") != std::string::npos && r.header("x-case") == std::nullopt) return json(401, "denied");
    return json(200, "");
  });
  WempClient client(server.url("/"));
  auto failed = client.login();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail(), "登录接口返回异常（401 Unauthorized）：denied");

  test_support::HttpServer refusing([&](const HttpRequest&) { return json(200, R"({"code":1,"message":"bad"})"); });
  WempClient other(refusing.url("/"));
  EXPECT_EQ(other.login().error().detail(), "登录失败：bad（后台默认凭据被改过？）");

  // An uncommon status must still appear with its reason phrase.
  test_support::HttpServer teapot([&](const HttpRequest&) { return json(418, "short and stout"); });
  WempClient tea(teapot.url("/"));
  EXPECT_EQ(tea.login().error().detail(), "登录接口返回异常（418 I'm a teapot）：short and stout");
}

TEST(WempClient, ABodyThatCannotBeReadIsANetworkFailure) {
  // The service answers, then closes the connection halfway through the body; no attempt is repeated.
  int requests = 0;
  test_support::HttpServer server([&](const HttpRequest& r) {
    ++requests;
    HttpResponse response = json(200, r.target == "/api/v1/wx/auth/login" ? kLogin : R"({"code":0,"data":{}})");
    // The login is sent whole, so the cut hits the read that follows it.
    if (r.target != "/api/v1/wx/auth/login") response.truncate_at = 4;
    return response;
  });
  WempClient client(server.url("/"));
  int pauses = 0;
  client.set_pause([&](std::chrono::milliseconds) { ++pauses; });
  auto failed = client.auth_status();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("网络请求失败: ")) << failed.error().display();
  // One login and one read. Only a failed connection is repeated; once the service has begun to
  // answer, the request may have taken effect.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(pauses, 0);
}

// A task counts as a schedule only if its cron_exp has something other than spaces.
// ensure_gather_task reports success whether or not it had to create one.
TEST(WempClient, CreatesTheGatherTaskOnlyWithoutASchedule) {
  std::vector<std::string> seen;
  std::string tasks;
  test_support::HttpServer server([&](const HttpRequest& r) {
    if (r.target == "/api/v1/wx/auth/login") return json(200, kLogin);
    // Recorded after the login branch, so logins are not counted.
    seen.push_back(r.method + " " + r.target);
    if (r.method == "GET") return json(200, tasks);
    if (r.method == "POST") {
      EXPECT_EQ(
          r.body,
          R"({"cron_exp":"*/30 * * * *","message_template":"","message_type":0,"mps_id":"","name":"Tidewell 自动采集","status":1,"web_hook_url":""})");
    }
    return json(200, R"({"code":0,"data":{}})");
  });
  // The number is the requests expected after login: 1 when the list already holds a schedule and
  // reading it is enough, 3 when two further requests follow the list.
  const std::pair<const char*, size_t> cases[] = {
      {R"({"code":0,"data":{"list":[{"cron_exp":"  "},{}]}})", 3},
      {R"({"code":0,"data":{"list":[{"cron_exp":"0 * * * *"}]}})", 1},
      {R"({"code":0,"data":{"list":[{"cron_exp":null}]}})", 3},  // unreadable counts as none
  };
  for (const auto& [reply, requests] : cases) {
    seen.clear();
    tasks = reply;
    WempClient client(server.url("/"));
    EXPECT_TRUE(client.ensure_gather_task());
    EXPECT_EQ(seen.size(), requests) << reply;
  }
}

TEST(WempClient, ResolvesAnArticleAndEncodesTheLink) {
  std::string target;
  std::string data;
  test_support::HttpServer server([&](const HttpRequest& r) {
    if (r.target == "/api/v1/wx/auth/login") return json(200, kLogin);
    target = r.target;
    EXPECT_EQ(r.body, "{}");
    // The handler reads data at each request, so the test changes the reply by assigning it
    // between calls.
    return json(200, R"({"code":0,"data":)" + data + "}");
  });
  WempClient client(server.url("/"));
  data = R"({"mp_id":"m","mp_info":{"biz":"B"}})";
  // The link is trimmed, then form-encoded: the inner space becomes +, é becomes its two UTF-8
  // bytes %C3%A9, ~ becomes %7E, and * - . _ stay as they are.
  auto mp = client.mp_by_article("  https://mp.weixin.qq.com/s?a=1&b=2 é~*-._ ");
  ASSERT_TRUE(mp);
  EXPECT_EQ(target, "/api/v1/wx/mps/by_article?url=https%3A%2F%2Fmp.weixin.qq.com%2Fs%3Fa%3D1%26b%3D2+%C3%A9%7E*-._");
  EXPECT_EQ(mp->biz, "B");
  // A missing name reads as empty and is no failure, whereas a missing biz is.
  EXPECT_EQ(mp->name, "");
  data = R"({"mp_id":"m","mp_info":null})";
  EXPECT_EQ(client.mp_by_article("x").error().detail(), "未能解析出公众号信息");
  // An empty mp_info gets a different text from a null one.
  data = R"({"mp_id":"m","mp_info":{}})";
  EXPECT_EQ(client.mp_by_article("x").error().detail(), "未能从该文章链接解析公众号，请确认是公众号文章链接");
}

TEST(WempClient, FormsTheQrImageAndFiltersTheShelf) {
  // Holds raw JSON, quotes included, so that the last case can send null in place of a string.
  std::string code;
  test_support::HttpServer server([&](const HttpRequest& r) {
    if (r.target == "/api/v1/wx/auth/login") return json(200, kLogin);
    if (r.target == "/api/v1/wx/weread/bookshelf")
      return json(
          200,
          R"({"code":0,"data":{"books":[{"book_id":"MP_WXS_1"},{"book_id":"mp_wxs_2"},{"book_id":"MP_WXS_"},{"book_id":"MP_WX"}]}})");
    return json(200, R"({"code":0,"data":{"code":)" + code + "}}");
  });
  WempClient client(" " + server.url("//"));
  // The path is kept from its first "static/" on, so a later one stays inside it. Without one,
  // just the leading slashes go, and "///" leaves nothing.
  const std::pair<const char*, const char*> cases[] = {{R"("/app/static/qr.png")", "static/qr.png"},
                                                       {R"("a/static/b/static/c")", "static/b/static/c"},
                                                       {R"("///qr.png")", "qr.png"},
                                                       {R"("///")", ""}};
  for (const auto& [reply, path] : cases) {
    code = reply;
    auto qr = client.qr_start(42);
    ASSERT_TRUE(qr) << reply;
    // The argument of qr_start ends up as the t parameter, and the base has lost the space and
    // slashes given above.
    EXPECT_EQ(qr->image_url, client.base_url() + "/" + path + "?t=42");
  }
  code = "null";
  EXPECT_EQ(client.qr_start(1).error().detail(), "二维码生成失败，请稍后重试");
  auto shelf = client.bookshelf();
  ASSERT_TRUE(shelf);
  // The prefix MP_WXS_ is matched with its case, and nothing need follow it: the first and third
  // entries stay, the lowercase and the shorter one go.
  ASSERT_EQ(shelf->size(), 2u);
  EXPECT_EQ((*shelf)[1].book_id, "MP_WXS_");
}

}  // namespace
