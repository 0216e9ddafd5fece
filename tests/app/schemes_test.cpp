/*
 * Drives the handler for the rssimg, rssthumb and ebook schemes and checks who gets an answer.
 * Each request goes through ask, which turns the callback reply into a return value; the fixture
 * supplies a loopback picture server and an ebook cover on disk, so answers and refusals can both
 * be provoked without the network. The origin tests compare status, body and allowed origin, and
 * use the server's request count to show that a refusal came before any fetch. The last test
 * covers how the picture address is read out of the URI.
 */
#include "app/schemes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/image/image.hpp"
#include "tests/support/data_shell.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_app_lib::SchemeHeaders;
using tidewell_app_lib::SchemeResponse;

SchemeResponse ask(tidewell_app_lib::Shell& shell, const std::string& uri, const SchemeHeaders& headers) {
  std::promise<SchemeResponse> done;
  tidewell_app_lib::serve_scheme(shell, uri.substr(0, uri.find(':')), uri, headers,
                                 [&](SchemeResponse r) { done.set_value(std::move(r)); });
  return done.get_future().get();
}

// Collects every value rather than the first, so comparing with a one-element list fails both when
// the header is missing and when it is sent twice.
std::vector<std::string> allowed_origins(const SchemeResponse& response) {
  std::vector<std::string> origins;
  for (const auto& [name, value] : response.headers)
    if (name == "Access-Control-Allow-Origin") origins.push_back(value);
  return origins;
}

// A loopback picture, as the gathering service and RSS-Bridge serve theirs; the counter shows whether a refused
// request still reached it.
class SchemeOrigins : public ::testing::Test {
 protected:
  SchemeOrigins()
      : picture(*platform::image::encode_png(platform::image::solid(6, 4, 0x336699FFu))),
        server([this](const test_support::HttpRequest&) {
          test_support::HttpResponse r;
          r.headers.emplace_back("Content-Type", "image/png");
          r.body = picture;
          return r;
        }),
        shell(dir.path()) {
    test_support::write_file(dir / "ebooks/ab12cd/cover.jpg", "jpeg bytes");
  }

  // Declared before the server because members are built in this order and the handler reads the
  // picture; likewise dir comes before the shell that is built on its path.
  std::string picture;
  test_support::HttpServer server;
  test_support::TempDir dir;
  test_support::DataShell shell;
};

TEST_F(SchemeOrigins, AnswerTheInterfaceAloneAndRefuseEveryOtherOrigin) {
  // The first two addresses make the handler fetch from the loopback server, while the ebook one
  // is answered from the file the fixture wrote.
  const std::string uris[] = {"rssimg://localhost/?u=" + server.url("/quay.png"),
                              "rssthumb://localhost/?u=" + server.url("/quay.png"),
                              "ebook://localhost/ab12cd/cover.jpg"};
  struct Case {
    const char* what;
    SchemeHeaders headers;
    bool answered;
  };
  const Case cases[] = {
      {"a plain picture of the top frame", {}, true},
      {"the interface's fetch or cross-origin picture", {{"Origin", "app://localhost"}}, true},
      {"a web page", {{"Origin", server.url("")}}, false},
      {"an opaque origin", {{"Origin", "null"}}, false},
      {"a header name in lower case", {{"origin", "https://example.com"}}, false},
      {"the interface's origin with a path", {{"Origin", "app://localhost/"}}, false},
      {"a second origin after the interface's", {{"Origin", "app://localhost"}, {"Origin", "null"}}, false},
      {"the interface's origin on another scheme", {{"Origin", "http://localhost"}}, false},
  };
  for (const auto& uri : uris) {
    for (const auto& c : cases) {
      int before = server.requests();
      SchemeResponse answer = ask(shell, uri, c.headers);
      // Checked for refusals as well: the header names the interface whatever origin asked, so it
      // is never an echo of the request.
      EXPECT_EQ(allowed_origins(answer), std::vector<std::string>{"app://localhost"}) << uri << ": " << c.what;
      if (c.answered) {
        EXPECT_EQ(answer.status, 200) << uri << ": " << c.what << ": " << answer.body;
      } else {
        EXPECT_EQ(answer.status, 403) << uri << ": " << c.what;
        EXPECT_EQ(answer.body, "仅供本应用的界面使用") << uri << ": " << c.what;
        // An unchanged count proves the refusal for the two picture schemes. The ebook address
        // names no server, so there the status and body carry the test.
        EXPECT_EQ(server.requests(), before) << uri << ": " << c.what << " reached the address";
      }
    }
  }
  // The interface's own loopback picture comes through whole.
  EXPECT_EQ(ask(shell, uris[0], {}).body, picture);
}

TEST_F(SchemeOrigins, FailuresNameTheInterfaceToo) {
  // The interface reads the text of a failure; a page of another origin still reads nothing.
  struct Case {
    std::string uri;
    int status;
    std::string body;
  } cases[] = {
      {"rssimg://localhost/", 400, "缺少 u 参数"},
      {"rssthumb://localhost/?u=ftp://example.com/x.png", 502, "缩略图失败: 仅支持 http(s) 地址"},
      {"ebook://localhost/ab12cd/missing.png", 404, "资源不存在"},
  };
  for (const auto& c : cases) {
    SchemeResponse answer = ask(shell, c.uri, {{"Origin", "app://localhost"}});
    EXPECT_EQ(answer.status, c.status) << c.uri;
    EXPECT_EQ(answer.body, c.body) << c.uri;
    EXPECT_EQ(allowed_origins(answer), std::vector<std::string>{"app://localhost"}) << c.uri;
    // The same bad address asked from an opaque origin gives 403 instead of its own 400, 502 or
    // 404, so the origin check wins over the failure.
    EXPECT_EQ(ask(shell, c.uri, {{"Origin", "null"}}).status, 403) << c.uri;
  }
}

// The fragment sign does not end the query, and names are case-sensitive. Values are form-decoded:
// "a+b%2Fc?d" becomes "a b/c?d". A bare "u" counts as present with an empty value, which differs
// from no "u" at all.
TEST(SchemeMediaParameter, ReadsTheFirstPairNamedUFromEverythingAfterTheFirstQuestionMark) {
  struct Case {
    const char* uri;
    std::optional<std::string> media;
  } cases[] = {
      {"rssimg://localhost/?x=1#&u=https://a.example/p.png", "https://a.example/p.png"},
      {"rssimg://localhost/?u=https://a.example/p.png#top", "https://a.example/p.png#top"},
      {"rssimg://localhost/?u=first&u=second", "first"},
      {"rssimg://localhost/?u=a+b%2Fc?d", "a b/c?d"},
      {"rssimg://localhost/?x&u", ""},
      {"rssimg://localhost/?U=https://a.example/", std::nullopt},
      {"rssimg://localhost/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tidewell_app_lib::media_parameter(c.uri), c.media) << c.uri;
}

}  // namespace
