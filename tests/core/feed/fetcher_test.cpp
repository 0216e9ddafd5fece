/*
 * Runs Fetcher against a local HttpServer whose handler plays the remote site, then checks the
 * body, validators and final address, or the kind of error. Validators and limits go in with each
 * call. The proxy is set outside the Fetcher and takes effect on rebuild, for copies of it too.
 */
#include "core/feed/fetcher.hpp"

#include <gtest/gtest.h>

#include "platform/http/proxy.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/http_server.hpp"

namespace {

using tidewell_core::error::Kind;
using tidewell_core::feed::Fetcher;
using tidewell_core::feed::FetchLimits;
using tidewell_core::feed::Validators;
using namespace test_support;

Fetcher make_fetcher() {
  auto fetcher = Fetcher::create();
  EXPECT_TRUE(fetcher);
  return *fetcher;
}

TEST(Fetcher, SendsValidatorsVerbatimAndAnswersNotModified) {
  // A weak tag with a comma inside: splitting it as a list or dropping the W/ prefix would break
  // the exact comparison in the handler.
  const std::string etag = "W/\"abc, def\"";
  const std::string modified = "Tue, 01 Oct 2024 10:00:00 GMT";
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse response;
    // Both headers have to come back byte for byte, or the server sends the full reply and the
    // second request fails the test.
    if (r.header("if-none-match") == etag && r.header("if-modified-since") == modified) {
      response.status = 304;
      return response;
    }
    response.headers = {{"ETag", etag}, {"Last-Modified", modified}, {"Content-Type", "text/xml; charset=\"GBK\""}};
    response.body = "<rss/>";
    return response;
  });
  auto fetcher = make_fetcher();

  auto first = fetcher.get(server.url("/feed"));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_FALSE(first->not_modified);
  EXPECT_EQ(first->body, "<rss/>");
  EXPECT_EQ(first->validators.etag, etag);
  EXPECT_EQ(first->validators.last_modified, modified);
  // The header has the name in quotes, and charset_of must return it without them.
  EXPECT_EQ(tidewell_core::feed::charset_of(first->content_type), "GBK");

  auto second = fetcher.get(server.url("/feed"), first->validators);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->not_modified);
}

TEST(Fetcher, FollowsRedirectsAndDecodesGzip) {
  HttpServer server([](const HttpRequest& r) {
    if (r.target == "/old") return redirect(301, "/new");
    HttpResponse response;
    response.headers = {{"Content-Encoding", "gzip"}};
    response.body = gzip_stored("<feed>hello</feed>");
    return response;
  });
  auto fetched = make_fetcher().get(server.url("/old"));
  ASSERT_TRUE(fetched) << fetched.error().display();
  EXPECT_EQ(fetched->body, "<feed>hello</feed>");
  // The address reported is the one after the redirect, not the one asked for.
  EXPECT_EQ(fetched->final_url, server.url("/new"));
}

TEST(Fetcher, HostileRepliesEndInErrors) {
  struct Case {
    const char* name;
    std::function<HttpResponse()> reply;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"status",
       [] {
         HttpResponse r;
         r.status = 500;
         return r;
       },
       Kind::HttpStatus},
      {"redirect to file", [] { return redirect(302, "file:///etc/passwd"); }, Kind::Net},
      {"truncated",
       [] {
         HttpResponse r;
         r.body = std::string(1000, 'x');
         r.truncate_at = 10;
         return r;
       },
       Kind::Net},
      {"stalled before headers",
       [] {
         HttpResponse r;
         r.stall = HttpResponse::Stall::before_headers;
         return r;
       },
       Kind::Net},
      {"stalled body",
       [] {
         HttpResponse r;
         r.body = "<rss>";
         r.stall = HttpResponse::Stall::after_headers;
         return r;
       },
       Kind::Net},
      {"endless",
       [] {
         HttpResponse r;
         r.stream = [](const std::function<bool(std::string_view)>& write) {
           // Sends 64 KiB pieces until write returns false, so the body has no end of its own and
           // the client must break off.
           std::string chunk(64 * 1024, 'a');
           while (write(chunk)) {
           }
         };
         return r;
       },
       Kind::Net},
      {"gzip bomb",
       [] {
         HttpResponse r;
         r.headers = {{"Content-Encoding", "gzip"}};
         // Asks for 8 MiB of zeros against a limit of 1 MiB. Zeros pack very small, so the limit
         // has to count unpacked bytes.
         r.body = gzip_zeros(8u << 20);
         return r;
       },
       Kind::Net},
  };
  FetchLimits limits;
  // Bounds the whole request, so the two stalled cases end after about 1.5 seconds each.
  limits.total_timeout = std::chrono::milliseconds(1500);
  limits.max_body_bytes = 1u << 20;
  auto fetcher = make_fetcher();
  for (const auto& c : cases) {
    // Each case gets a fresh server, which is gone before the next one starts. The handler can
    // therefore hold c by reference.
    HttpServer server([&](const HttpRequest&) { return c.reply(); });
    auto fetched = fetcher.get(server.url("/"), {}, limits);
    ASSERT_FALSE(fetched) << c.name;
    EXPECT_EQ(fetched.error().kind(), c.kind) << c.name << ": " << fetched.error().display();
  }
}

TEST(Fetcher, RefusesOtherSchemes) {
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/feed", "https://", "ebook://localhost/1"}) {
    auto fetched = make_fetcher().get(url);
    ASSERT_FALSE(fetched) << url;
    EXPECT_EQ(fetched.error().kind(), Kind::Url) << url;
  }
}

TEST(Fetcher, RebuildTakesTheNewProxyForEveryHolder) {
  // The proxy answers for any host; a loopback address would bypass it, so the
  // feed uses a name.
  HttpServer proxy([](const HttpRequest& r) {
    HttpResponse response;
    response.body = "via proxy " + r.target;
    return response;
  });
  auto fetcher = make_fetcher();
  // The copy is taken before the proxy is set, so it can see the change only through state shared
  // with the original.
  Fetcher holder = fetcher;
  platform::http::set_proxy_url(proxy.url(""));
  ASSERT_TRUE(fetcher.rebuild());
  // Names under .invalid never resolve, so a reply can come from the proxy alone. A proxy is sent
  // the full address as its target, which the body echoes.
  auto fetched = holder.get("http://feeds.example.invalid/rss");
  // Cleared before the next assertion, which returns on failure and would leave the proxy set for
  // later tests.
  platform::http::set_proxy_url(std::nullopt);
  ASSERT_TRUE(fetched) << fetched.error().display();
  EXPECT_EQ(fetched->body, "via proxy http://feeds.example.invalid/rss");
}

}  // namespace
