#include "platform/http/client.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "build_config.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/tls_proxy.hpp"

namespace {

using platform::http::Client;
using platform::http::ClientOptions;
using platform::http::Request;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::HttpServer;

ClientOptions direct() { return ClientOptions{.proxy = std::nullopt}; }

HttpResponse text(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

TEST(HttpClient, FollowsRedirectsOnlyToHttpWithinTheLimit) {
  HttpServer server([](const HttpRequest& r) {
    if (r.target == "/a") return test_support::redirect(302, "/b");
    if (r.target == "/b") return test_support::redirect(301, "/final");
    if (r.target == "/to-file") return test_support::redirect(302, "file:///etc/passwd");
    if (r.target == "/to-ftp") return test_support::redirect(302, "ftp://127.0.0.1/x");
    if (r.target == "/to-upper-file") return test_support::redirect(301, "FILE:///etc/passwd");
    if (r.target == "/to-gopher") return test_support::redirect(307, "gopher://127.0.0.1/1");
    if (r.target == "/to-dict") return test_support::redirect(308, "dict://127.0.0.1/d:x");
    if (r.target == "/to-script") return test_support::redirect(303, "javascript:alert(1)");
    if (r.target.rfind("/loop", 0) == 0) return test_support::redirect(302, r.target + "x");
    return text("final body");
  });
  struct Case {
    std::string path;
    int max_redirects;
    bool ok;
  };
  for (const Case& c : {Case{"/a", 10, true}, Case{"/a", 1, false}, Case{"/loop", 10, false},
                        Case{"/to-file", 10, false}, Case{"/to-ftp", 10, false}, Case{"/to-upper-file", 10, false},
                        Case{"/to-gopher", 10, false}, Case{"/to-dict", 10, false}, Case{"/to-script", 10, false}}) {
    Request request;
    request.url = server.url(c.path);
    request.max_redirects = c.max_redirects;
    auto result = Client(direct()).send(request);
    ASSERT_EQ(result.has_value(), c.ok) << c.path << " max " << c.max_redirects;
    if (c.ok) {
      EXPECT_EQ(result->status, 200);
      EXPECT_EQ(result->body, "final body");
      EXPECT_EQ(result->final_url, server.url("/final"));
    }
  }
}

TEST(HttpClient, RefusesNonHttpAddressesWithoutConnecting) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "not a url"}) {
    auto result = Client(direct()).get(url);
    EXPECT_FALSE(result.has_value()) << url;
  }
}

TEST(HttpClient, RefusesControlCharactersInHeadersWithoutConnecting) {
  HttpServer server([](const HttpRequest& r) {
    return text(r.header("x-tab").value_or("-") + "|" + r.header("x-latin").value_or("-"));
  });
  struct Case {
    const char* name;
    std::string header_name, header_value, method, user_agent;
  } cases[] = {
      {"CR LF in a value", "X-Auth-Token", "tok\r\nX-Injected: yes", "GET", "agent"},
      {"LF alone", "Authorization", "GoogleLogin auth=t\nX-Injected: yes", "GET", "agent"},
      {"CR alone", "X-Auth-Token", "tok\rX", "GET", "agent"},
      {"NUL", "X-Auth-Token", std::string("tok\0X", 5), "GET", "agent"},
      {"SOH", "Authorization",
       "GoogleLogin auth=ab\x01"
       "cd",
       "GET", "agent"},
      {"ESC", "X-Auth-Token", "tok\x1b[0m", "GET", "agent"},
      {"unit separator", "X-Auth-Token", "tok\x1f", "GET", "agent"},
      {"DEL", "X-Auth-Token", "tok\x7f", "GET", "agent"},
      {"line break in a name", "X-A\r\nX-Injected", "v", "GET", "agent"},
      {"colon in a name", "X-Injected: yes\r\nX-A", "v", "GET", "agent"},
      {"line break in the method", "X-A", "v", "GET / HTTP/1.1\r\nX-Injected: yes\r\n\r\nGET", "agent"},
      {"line break in the user agent", "X-A", "v", "GET", "agent\r\nX-Injected: yes"},
      {"control character in the user agent", "X-A", "v", "GET", "agent\x02"},
  };
  for (const auto& c : cases) {
    Request request;
    request.url = server.url("/");
    request.method = c.method;
    request.headers = {{c.header_name, c.header_value}};
    auto options = direct();
    options.user_agent = c.user_agent;
    auto result = Client(options).send(request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().find("invalid HTTP"), std::string::npos) << c.name << ": " << result.error();
    // The text names the header, never its value, which may be a secret.
    if (c.header_value != "v") {
      EXPECT_EQ(result.error(), "invalid HTTP header value: " + c.header_name) << c.name;
    }
  }
  EXPECT_EQ(server.connections(), 0);
  // The same request with clean values goes through; a tab between visible characters and bytes above 0x7F
  // belong in a field value.
  Request clean;
  clean.url = server.url("/");
  clean.headers = {{"X-Auth-Token", "tok"}, {"X-Empty", ""}, {"X-Tab", "a\tb"}, {"X-Latin", "caf\xc3\xa9"}};
  auto sent = Client(direct()).send(clean);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->body, "a\tb|caf\xc3\xa9");
}

// A request that carries a credential follows a redirect only within its own scheme, host and port; any
// other request follows it wherever it leads.
TEST(HttpClient, CredentialRequestsFollowRedirectsOnlyToTheirOwnOrigin) {
  std::mutex m;
  std::vector<std::string> elsewhere;  // what the second server heard
  HttpServer other([&](const HttpRequest& r) {
    std::lock_guard lock(m);
    elsewhere.push_back(r.target + " " + r.header("x-auth-token").value_or("-") + " " + r.body);
    return text("other");
  });
  std::string other_origin = "http://127.0.0.1:" + std::to_string(other.port());
  uint16_t own_port = 0;
  HttpServer server([&](const HttpRequest& r) {
    std::string own = std::to_string(own_port);
    if (r.target == "/same") return test_support::redirect(307, "/final");
    if (r.target == "/same-absolute") return test_support::redirect(308, "http://127.0.0.1:" + own + "/final");
    if (r.target == "/chain") return test_support::redirect(302, "/same");
    if (r.target == "/other") return test_support::redirect(307, other_origin + "/x");
    if (r.target == "/other-scheme-relative")
      return test_support::redirect(308, "//127.0.0.1:" + std::to_string(other.port()) + "/x");
    if (r.target == "/other-name") return test_support::redirect(307, "http://localhost:" + own + "/final");
    if (r.target == "/other-scheme") return test_support::redirect(301, "https://127.0.0.1:" + own + "/final");
    if (r.target == "/chain-out") return test_support::redirect(302, "/other");
    return text(r.method + " " + r.header("x-auth-token").value_or("-") + " " + r.body);
  });
  own_port = server.port();
  std::string own = std::to_string(own_port);
  struct Case {
    std::string path;
    std::string refused;  // empty: followed to /final
  } cases[] = {
      {"/same", ""},
      {"/same-absolute", ""},
      {"/chain", ""},
      {"/other", other_origin},
      {"/other-scheme-relative", other_origin},
      {"/other-name", "http://localhost:" + own},
      {"/other-scheme", "https://127.0.0.1:" + own},
      {"/chain-out", other_origin},
  };
  Client client(direct());
  for (const auto& c : cases) {
    Request request;
    request.url = server.url(c.path);
    request.headers = {{"X-Auth-Token", "secret-token"}};
    platform::http::set_form(request, {{"password", "secret-pass"}});
    request.same_origin_redirects = true;
    auto result = client.send(request);
    if (c.refused.empty()) {
      ASSERT_TRUE(result) << c.path << ": " << result.error();
      EXPECT_EQ(result->final_url, server.url("/final")) << c.path;
      EXPECT_EQ(result->status, 200) << c.path;
      EXPECT_NE(result->body.find(" secret-token "), std::string::npos) << c.path << ": " << result->body;
    } else {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), "redirect to another host refused: " + c.refused) << c.path;
    }
  }
  EXPECT_EQ(other.connections(), 0);
  EXPECT_TRUE(elsewhere.empty());

  // Without the flag, as for a feed, the same redirect is followed to the other host.
  Request feed;
  feed.url = server.url("/other");
  auto followed = client.send(feed);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->body, "other");
  EXPECT_EQ(elsewhere, std::vector<std::string>{"/x - "});
}

// The origin check judges the target that is really followed, however the head is spelled: an empty or
// blank Location line, one with a blank before its colon, a folded line, bare LF line ends, a status line
// with two spaces or another version, an interim reply before the redirect, a relative or scheme-relative
// target, a host spelled another way, a second hop that leads elsewhere.
TEST(HttpClient, CredentialRedirectsAreJudgedOnTheTargetThatIsFollowed) {
  std::mutex m;
  std::vector<std::string> elsewhere;
  HttpServer other([&](const HttpRequest& r) {
    std::lock_guard lock(m);
    elsewhere.push_back(r.target + " " + r.header("x-auth-token").value_or("-"));
    return text("other");
  });
  std::string b = "127.0.0.1:" + std::to_string(other.port());
  uint16_t own_port = 0;
  auto reply = [](std::string head) {
    HttpResponse response;
    response.raw = std::move(head) + "Content-Length: 0\r\n\r\n";
    return response;
  };
  HttpServer server([&](const HttpRequest& r) {
    std::string own = std::to_string(own_port), bport = std::to_string(other.port());
    std::string a = "127.0.0.1:" + own;
    if (r.target == "/empty-first") return reply("HTTP/1.1 307 X\r\nLocation:\r\nLocation: http://" + b + "/v1/me\r\n");
    if (r.target == "/space-before-colon")
      return reply("HTTP/1.1 307 X\r\nLocation : http://" + a + "/final\r\nLocation: http://" + b + "/v1/me\r\n");
    if (r.target == "/tab-before-colon")
      return reply("HTTP/1.1 307 X\r\nLocation\t: http://" + a + "/final\r\nLocation: http://" + b + "/v1/me\r\n");
    if (r.target == "/two-spaces") return reply("HTTP/1.1  307 X\r\nLocation: http://" + b + "/v1/me\r\n");
    if (r.target == "/lower-case") return reply("HTTP/1.1 302 X\r\nlocation: http://" + b + "/v1/me\r\n");
    if (r.target == "/user-info") return reply("HTTP/1.1 307 X\r\nLocation: http://" + a + "@" + b + "/\r\n");
    if (r.target == "/scheme-relative") return reply("HTTP/1.1 308 X\r\nLocation: //" + b + "/x\r\n");
    if (r.target == "/second-hop-out") return reply("HTTP/1.1 302 X\r\nLocation: /hop/two\r\n");
    if (r.target == "/hop/two") return reply("HTTP/1.1 307 X\r\nLocation:   http://" + b + "/x  \r\n");
    if (r.target == "/own-first")
      return reply("HTTP/1.1 307 X\r\nLocation: http://" + a + "/final\r\nLocation: http://" + b + "/v1/me\r\n");
    if (r.target == "/dir/relative") return reply("HTTP/1.1 301 X\r\nLocation: ../final\r\n");
    if (r.target == "/upper-scheme") return reply("HTTP/1.1 308 X\r\nLocation: HTTP://" + a + "/final\r\n");
    if (r.target == "/no-location") return reply("HTTP/1.1 302 X\r\nLocation:\r\n");
    if (r.target == "/blank-first") return reply("HTTP/1.1 307 X\r\nLocation: \t \r\nLocation: http://" + b + "/\r\n");
    if (r.target == "/lf-only") {
      HttpResponse response;
      response.raw = "HTTP/1.1 307 X\nLocation: http://" + b + "/\nContent-Length: 0\n\n";
      return response;
    }
    if (r.target == "/folded-own") return reply("HTTP/1.1 307 X\r\nLocation: /final\r\n http://" + b + "/\r\n");
    if (r.target == "/folded-out") return reply("HTTP/1.1 307 X\r\nLocation: http://" + b + "/\r\n\t/final\r\n");
    if (r.target == "/hints-then-out")
      return reply("HTTP/1.1 103 Early Hints\r\nLocation: /final\r\n\r\nHTTP/1.1 302 X\r\nLocation: http://" + b +
                   "/\r\n");
    if (r.target == "/hints-out-then-none")
      return reply("HTTP/1.1 103 Early Hints\r\nLocation: http://" + b + "/\r\n\r\nHTTP/1.1 302 X\r\n");
    if (r.target == "/continue-then-own")
      return reply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 303 X\r\nLocation: /final\r\n");
    if (r.target == "/http2-style") return reply("HTTP/2 302\r\nlocation: http://" + b + "/\r\n");
    if (r.target == "/http10") return reply("HTTP/1.0 302 X\r\nLocation: http://" + b + "/\r\n");
    if (r.target == "/short-host") return reply("HTTP/1.1 307 X\r\nLocation: http://127.1:" + own + "/final\r\n");
    if (r.target == "/hex-host") return reply("HTTP/1.1 307 X\r\nLocation: http://0x7f.1:" + own + "/final\r\n");
    if (r.target == "/ipv6-host") return reply("HTTP/1.1 307 X\r\nLocation: http://[::1]:" + own + "/final\r\n");
    if (r.target == "/encoded-host")
      return reply("HTTP/1.1 307 X\r\nLocation: http://%31%32%37.0.0.1:" + own + "/final\r\n");
    if (r.target == "/own-user-info")
      return reply("HTTP/1.1 307 X\r\nLocation: http://u:p@127.0.0.1:" + own + "/final\r\n");
    if (r.target == "/other-port") return reply("HTTP/1.1 307 X\r\nLocation: http://127.0.0.1:" + bport + "/\r\n");
    return text(r.target + " " + r.header("x-auth-token").value_or("-"));
  });
  own_port = server.port();
  struct Case {
    std::string path;
    std::string answer;  // the body that comes back, or the failure
  } cases[] = {
      {"/empty-first", "redirect to another host refused: http://" + b},
      {"/space-before-colon", "redirect to another host refused: http://" + b},
      {"/tab-before-colon", "redirect to another host refused: http://" + b},
      {"/two-spaces", "redirect to another host refused: http://" + b},
      {"/lower-case", "redirect to another host refused: http://" + b},
      {"/user-info", "redirect to another host refused: http://" + b},
      {"/scheme-relative", "redirect to another host refused: http://" + b},
      {"/second-hop-out", "redirect to another host refused: http://" + b},
      {"/own-first", "/final secret-token"},
      {"/dir/relative", "/final secret-token"},
      {"/upper-scheme", "/final secret-token"},
      {"/no-location", ""},
      {"/blank-first", "redirect to another host refused: http://" + b},
      {"/lf-only", "redirect to another host refused: http://" + b},
      {"/folded-own", "/final secret-token"},
      {"/folded-out", "redirect to another host refused: http://" + b},
      {"/hints-then-out", "redirect to another host refused: http://" + b},
      {"/hints-out-then-none", ""},
      {"/continue-then-own", "/final secret-token"},
      {"/http10", "redirect to another host refused: http://" + b},
      {"/short-host", "/final secret-token"},
      {"/hex-host", "/final secret-token"},
      {"/ipv6-host", "redirect to another host refused: http://[::1]:" + std::to_string(own_port)},
      {"/encoded-host", "/final secret-token"},
      {"/http2-style", "redirect to another host refused: http://" + b},
      {"/own-user-info", "/final secret-token"},
      {"/other-port", "redirect to another host refused: http://" + b},
  };
  Client client(direct());
  for (const auto& c : cases) {
    Request request;
    request.url = server.url(c.path);
    request.headers = {{"X-Auth-Token", "secret-token"}};
    request.same_origin_redirects = true;
    auto result = client.send(request);
    EXPECT_EQ(result ? result->body : result.error(), c.answer) << c.path;
  }
  EXPECT_EQ(other.connections(), 0);
  EXPECT_TRUE(elsewhere.empty());
}

// A redirect reply ends at its head, whether it is followed or refused: a body announced as huge, one that
// stalls or one that never ends costs nothing, and a redirect without a target is a failure status like any.
TEST(HttpClient, RedirectRepliesEndAtTheirHead) {
  HttpServer other([](const HttpRequest&) { return text("other"); });
  std::string b = "http://127.0.0.1:" + std::to_string(other.port()) + "/x";
  auto huge = [](std::string head) {
    HttpResponse response;
    response.raw = std::move(head) + "Content-Length: 209715200\r\n\r\n{";
    return response;
  };
  auto stalled = [](int status, std::string location) {
    HttpResponse response = test_support::redirect(status, std::move(location));
    response.body = "announced, never sent";
    response.stall = HttpResponse::Stall::after_headers;
    return response;
  };
  auto endless = [](int status, std::string location) {
    HttpResponse response = test_support::redirect(status, std::move(location));
    response.stream = [](const auto& write) {
      const std::string piece(4096, 'z');
      while (write(piece)) {
      }
    };
    return response;
  };
  HttpServer server([&](const HttpRequest& r) {
    if (r.target == "/huge-own") return huge("HTTP/1.1 307 X\r\nLocation: /final\r\n");
    if (r.target == "/huge-out") return huge("HTTP/1.1 301 X\r\nLocation: " + b + "\r\n");
    if (r.target == "/stalled-own") return stalled(302, "/final");
    if (r.target == "/stalled-out") return stalled(308, b);
    if (r.target == "/endless-own") return endless(303, "/final");
    if (r.target == "/endless-out") return endless(302, b);
    if (r.target == "/huge-nowhere") return huge("HTTP/1.1 302 X\r\n");
    if (r.target == "/stalled-nowhere") return stalled(307, "");
    return text("final");
  });
  std::string refused = "redirect to another host refused: http://127.0.0.1:" + std::to_string(other.port());
  struct Case {
    std::string path;
    std::string with_secret, without;  // status and body, or the failure
  } cases[] = {
      {"/huge-own", "200 final", "200 final"},    {"/huge-out", refused, "200 other"},
      {"/stalled-own", "200 final", "200 final"}, {"/stalled-out", refused, "200 other"},
      {"/endless-own", "200 final", "200 final"}, {"/endless-out", refused, "200 other"},
      {"/huge-nowhere", "302 ", "302 "},          {"/stalled-nowhere", "307 ", "307 "},
  };
  Client client(direct());
  for (const auto& c : cases) {
    for (bool secret : {true, false}) {
      Request request;
      request.url = server.url(c.path);
      request.same_origin_redirects = secret;
      request.read_failure_body = false;
      request.max_body_bytes = 1 << 20;
      request.total_timeout = std::chrono::seconds(10);
      auto result = client.send(request);
      EXPECT_EQ(result ? std::to_string(result->status) + " " + result->body : result.error(),
                secret ? c.with_secret : c.without)
          << c.path << (secret ? " with a secret" : "");
    }
  }
}

// A reply that ended before its body did, at its head, stopped by its reader or cancelled, leaves its
// connection behind: the unread body is never taken for the next reply on that connection.
TEST(HttpClient, AReplyEndedAtItsHeadIsNotReadOnItsConnectionAgain) {
  const std::string forged = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";
  HttpServer server([&](const HttpRequest& r) {
    if (r.target == "/fail") {
      HttpResponse response = text(forged);
      response.status = 404;
      return response;
    }
    if (r.target == "/moved") {
      HttpResponse response = test_support::redirect(302, "/ok");
      response.body = forged;
      return response;
    }
    if (r.target == "/long") return text(std::string(1 << 20, 'x') + forged);
    return text("real " + r.target);
  });
  Client client(direct());
  for (std::string path : {"/fail", "/moved", "/long read", "/long cancel"}) {
    std::stop_source stop;
    Request request;
    request.url = server.url(path.substr(0, path.find(' ')));
    request.read_failure_body = false;
    request.same_origin_redirects = true;
    request.stop = stop.get_token();
    if (path.ends_with(" read")) request.on_body = [](std::string_view) { return false; };
    if (path.ends_with(" cancel")) request.on_body = [&](std::string_view) { return stop.request_stop(), true; };
    auto first = client.send(request);
    EXPECT_EQ(first.has_value(), !path.ends_with(" cancel")) << path;
    auto next = client.get(server.url("/next"));
    ASSERT_TRUE(next) << path << ": " << next.error();
    EXPECT_EQ(next->body, "real /next") << path;
  }
}

// An absolute redirect to the request's own host is followed however the host is written: an IPv6 address in
// another of its spellings, a name in Unicode that the request held in its ASCII form. The same address in
// another family, or another name, is still another host.
TEST(HttpClient, AnOwnHostWrittenAnotherWayIsTheSameOrigin) {
  std::mutex m;
  std::string location;  // where the next redirect leads
  HttpServer server([&](const HttpRequest& r) {
    std::lock_guard lock(m);
    if (r.target.ends_with("/moved")) return test_support::redirect(307, location);
    return text("reached " + r.target + " " + r.header("x-auth-token").value_or("-"));
  });
  std::string port = std::to_string(server.port());
  std::string own = "http://[::ffff:127.0.0.1]:" + port;
  struct Case {
    std::string location, answer;
  } cases[] = {
      {"http://[::ffff:127.0.0.1]:" + port + "/final", "reached /final secret"},
      {"http://[0:0:0:0:0:ffff:7f00:1]:" + port + "/final", "reached /final secret"},
      {"http://[::FFFF:7F00:1]:" + port + "/final", "reached /final secret"},
      {"http://127.0.0.1:" + port + "/final", "redirect to another host refused: http://127.0.0.1:" + port},
      {"http://[::1]:" + port + "/final", "redirect to another host refused: http://[::1]:" + port},
  };
  Client client(direct());
  for (const auto& c : cases) {
    {
      std::lock_guard lock(m);
      location = c.location;
    }
    Request request;
    request.url = own + "/moved";
    request.headers = {{"X-Auth-Token", "secret"}};
    request.same_origin_redirects = true;
    auto result = client.send(request);
    EXPECT_EQ(result ? result->body : result.error(), c.answer) << c.location;
  }

  // A name past a proxy, so that it needs no resolving.
  Client proxied(ClientOptions{.proxy = server.url("")});
  const std::string name =
      "http://b\xc3\xbc"
      "cher.example.invalid";  // held as "xn--bcher-kva"
  struct Named {
    std::string location, answer;
  } named[] = {
      {name + "/final", "reached http://xn--bcher-kva.example.invalid/final secret"},
      {"http://xn--bcher-kva.example.invalid/final", "reached http://xn--bcher-kva.example.invalid/final secret"},
      {"http://bucher.example.invalid/final", "redirect to another host refused: http://bucher.example.invalid"},
  };
  for (const auto& c : named) {
    {
      std::lock_guard lock(m);
      location = c.location;
    }
    Request request;
    request.url = name + "/moved";
    request.headers = {{"X-Auth-Token", "secret"}};
    request.same_origin_redirects = true;
    auto result = proxied.send(request);
    EXPECT_EQ(result ? result->body : result.error(), c.answer) << c.location;
  }
}

// Redirects change the method as browsers do, and the body goes only where the method keeps it.
TEST(HttpClient, RedirectsKeepOrDropTheMethodAndBodyByStatus) {
  HttpServer server([](const HttpRequest& r) {
    if (r.target.starts_with("/from/")) return test_support::redirect(std::stoi(r.target.substr(6)), "/to");
    return text(r.method + " " + r.header("content-type").value_or("-") + " " + r.body);
  });
  struct Case {
    std::string method;
    int status;
    std::string heard;
  } cases[] = {
      {"POST", 301, "GET - "},        {"POST", 302, "GET - "},
      {"POST", 303, "GET - "},        {"POST", 307, "POST t.json b"},
      {"POST", 308, "POST t.json b"}, {"PUT", 302, "PUT t.json b"},
      {"PUT", 303, "GET - "},         {"DELETE", 307, "DELETE t.json b"},
  };
  Client client(direct());
  for (const auto& c : cases) {
    Request request;
    request.url = server.url("/from/" + std::to_string(c.status));
    request.method = c.method;
    request.body = "b";
    request.headers = {{"Content-Type", "t.json"}};
    request.same_origin_redirects = c.status % 2 == 1;  // both roads follow alike
    auto result = client.send(request);
    ASSERT_TRUE(result) << c.method << " " << c.status << ": " << result.error();
    EXPECT_EQ(result->body, c.heard) << c.method << " " << c.status;
  }
  Request head;
  head.method = "HEAD";
  head.url = server.url("/from/303");
  auto result = client.send(head);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->final_url, server.url("/to"));
}

TEST(HttpClient, DecodesGzipAndSendsItsUserAgent) {
  HttpServer server([](const HttpRequest& r) {
    HttpResponse response;
    response.headers = {{"Content-Encoding", "gzip"},
                        {"Content-Type", "text/plain"},
                        {"X-Agent", r.header("user-agent").value_or("")},
                        {"X-Accept", r.header("accept-encoding").value_or("")}};
    response.body = test_support::gzip_stored("hello, compressed world");
    return response;
  });
  auto result = Client(direct()).get(server.url("/"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->body, "hello, compressed world");
  EXPECT_EQ(result->header("content-type"), "text/plain");
  EXPECT_NE(result->header("x-accept").value_or("").find("gzip"), std::string::npos);
  EXPECT_EQ(result->header("X-Agent"),
            std::string("Mozilla/5.0 (compatible; Quillmoor/") + build_config::version + ")");
}

TEST(HttpClient, BodyLimitHoldsForPlainChunkedAndCompressedBodies) {
  constexpr size_t limit = 1 << 20;
  HttpServer server([](const HttpRequest& r) {
    HttpResponse response;
    if (r.target == "/plain") response.body.assign(limit + 1, 'x');
    if (r.target == "/exact") response.body.assign(limit, 'x');
    if (r.target == "/bomb") {
      response.headers = {{"Content-Encoding", "gzip"}};
      response.body = test_support::gzip_zeros(size_t{256} << 20);
    }
    if (r.target == "/endless")
      response.stream = [](const auto& write) {
        const std::string piece(4096, 'y');
        while (write(piece)) {
        }
      };
    return response;
  });
  struct Case {
    const char* path;
    bool ok;
  };
  for (const Case& c : {Case{"/exact", true}, Case{"/plain", false}, Case{"/bomb", false}, Case{"/endless", false}}) {
    Request request;
    request.url = server.url(c.path);
    request.max_body_bytes = limit;
    auto result = Client(direct()).send(request);
    ASSERT_EQ(result.has_value(), c.ok) << c.path;
    if (c.ok)
      EXPECT_EQ(result->body.size(), limit);
    else
      EXPECT_NE(result.error().find("limit"), std::string::npos) << result.error();
  }
}

TEST(HttpClient, StalledAndTruncatedRepliesFail) {
  HttpServer server([](const HttpRequest& r) {
    HttpResponse response;
    response.body = "0123456789";
    if (r.target == "/stall-head") response.stall = HttpResponse::Stall::before_headers;
    if (r.target == "/stall-body") response.stall = HttpResponse::Stall::after_headers;
    if (r.target == "/truncated") response.truncate_at = 4;
    return response;
  });
  for (const char* path : {"/stall-head", "/stall-body", "/truncated"}) {
    Request request;
    request.url = server.url(path);
    request.total_timeout = std::chrono::milliseconds(300);
    auto result = Client(direct()).send(request);
    EXPECT_FALSE(result.has_value()) << path;
  }
}

TEST(HttpClient, StopTokenCancelsAWaitingRequest) {
  std::stop_source stop;
  HttpServer server([&](const HttpRequest&) {
    stop.request_stop();
    HttpResponse response;
    response.stall = HttpResponse::Stall::after_headers;
    return response;
  });
  Request request;
  request.url = server.url("/");
  request.stop = stop.get_token();
  auto result = Client(direct()).send(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "request cancelled");
}

// A stop asked while a redirect arrives ends the exchange there: no further hop is asked for.
TEST(HttpClient, AStopDuringARedirectAsksForNoFurtherHop) {
  std::stop_source stop;
  HttpServer server([&](const HttpRequest& r) {
    if (r.target != "/moved") return text("reached " + r.target);
    stop.request_stop();
    return test_support::redirect(307, "/final");
  });
  Client client(direct());
  // A connection is kept alive from before, ready for the next hop.
  ASSERT_TRUE(client.get(server.url("/before")));
  Request request;
  request.url = server.url("/moved");
  request.stop = stop.get_token();
  auto result = client.exchange(request);
  ASSERT_FALSE(result) << result->body;
  EXPECT_EQ(result.error().kind, platform::http::Failure::Kind::cancelled) << result.error().text;
  EXPECT_EQ(server.requests(), 2);
}

// A request that reads no failure body ends the exchange at the head of a failure status: the status is
// the answer, however large or slow the body would have been. A success status still reads its body.
TEST(HttpClient, AFailureStatusCanEndTheExchangeAtItsHead) {
  HttpServer server([](const HttpRequest& r) {
    HttpResponse response = text("body of " + r.target);
    if (r.target == "/huge") response.raw = "HTTP/1.1 404 Not Found\r\nContent-Length: 209715200\r\n\r\n{";
    if (r.target == "/stalled") response.status = 503, response.stall = HttpResponse::Stall::after_headers;
    if (r.target == "/small") response.status = 401;
    return response;
  });
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {{"/huge", 404, ""}, {"/stalled", 503, ""}, {"/small", 401, ""}, {"/ok", 200, "body of /ok"}};
  Client client(direct());
  for (const auto& c : cases) {
    Request request;
    request.url = server.url(c.path);
    request.read_failure_body = false;
    request.max_body_bytes = 1 << 20;
    auto result = client.send(request);
    ASSERT_TRUE(result) << c.path << ": " << result.error();
    EXPECT_EQ(result->status, c.status) << c.path;
    EXPECT_EQ(result->body, c.body) << c.path;
  }
  Request reading;
  reading.url = server.url("/small");
  auto read = client.send(reading);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->body, "body of /small");
}

// Whether a thread of this process is asleep in the kernel, waiting.
bool asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A stop asked while the transfer sleeps on a silent server, its head in and its body awaited, wakes it: the
// exchange ends as stopped in its body, not as timed out.
TEST(HttpClient, StopEndsAnIdleTransferAtOnce) {
  std::stop_source stop;
  HttpServer server([&](const HttpRequest&) {
    HttpResponse response;
    response.body = "announced, never sent";
    response.stall = HttpResponse::Stall::after_headers;
    return response;
  });
  std::thread stopper;
  Request request;
  request.url = server.url("/");
  request.stop = stop.get_token();
  request.total_timeout = std::chrono::seconds(30);
  // Once the head is in, the transfer waits for a body that never comes.
  request.on_status = [&](int) {
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    stopper = std::thread([&stop, tid] {
      while (!asleep(tid)) std::this_thread::yield();
      stop.request_stop();
    });
  };
  auto result = Client(direct()).exchange(request);
  if (stopper.joinable()) stopper.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, platform::http::Failure::Kind::cancelled) << result.error().text;
  EXPECT_TRUE(result.error().in_body);
}

TEST(HttpClient, StreamingReaderSeesChunksAndCanStop) {
  HttpServer server([](const HttpRequest&) {
    HttpResponse response;
    response.stream = [](const auto& write) {
      for (int i = 0; write("data: " + std::to_string(i) + "\n\n"); ++i) {
      }
    };
    return response;
  });
  std::string seen;
  Request request;
  request.url = server.url("/");
  request.on_body = [&](std::string_view piece) {
    seen += piece;
    return seen.find("data: 2\n\n") == std::string::npos;
  };
  auto result = Client(direct()).send(request);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(seen.substr(0, 24), "data: 0\n\ndata: 1\n\ndata: ");
}

TEST(HttpClient, SendsFormAndJsonBodies) {
  HttpServer server(
      [](const HttpRequest& r) { return text(r.method + " " + r.header("content-type").value_or("") + " " + r.body); });
  Request form;
  form.url = server.url("/");
  platform::http::set_form(form, {{"user name", "a&b=c"}, {"pass", "ü+"}});
  Request json;
  json.url = server.url("/");
  json.method = "PUT";
  platform::http::set_json(json, R"({"a":1})");
  Client client(direct());
  EXPECT_EQ(client.send(form)->body, "POST application/x-www-form-urlencoded user+name=a%26b%3Dc&pass=%C3%BC%2B");
  EXPECT_EQ(client.send(json)->body, R"(PUT application/json {"a":1})");
}

TEST(HttpClient, KeepsConnectionsAlivePerThreadOnly) {
  HttpServer server([](const HttpRequest&) { return text("ok"); });
  Client client(direct());
  ASSERT_TRUE(client.get(server.url("/1")).has_value());
  ASSERT_TRUE(client.get(server.url("/2")).has_value());
  EXPECT_EQ(server.connections(), 1);
  std::thread([&] { ASSERT_TRUE(client.get(server.url("/3")).has_value()); }).join();
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests(), 3);
}

TEST(HttpClient, UsesHttpProxyWithCredentialsExceptForLoopback) {
  HttpServer proxy([](const HttpRequest& r) {
    return text("proxied " + r.target + " " + r.header("proxy-authorization").value_or("-"));
  });
  HttpServer origin([](const HttpRequest&) { return text("direct"); });
  std::string proxy_url = "http://reader:s3cret@127.0.0.1:" + std::to_string(proxy.port());
  Client client(ClientOptions{.proxy = proxy_url});

  auto remote = client.get("http://feeds.example.invalid/rss.xml");
  ASSERT_TRUE(remote.has_value()) << remote.error();
  EXPECT_EQ(remote->body, "proxied http://feeds.example.invalid/rss.xml Basic cmVhZGVyOnMzY3JldA==");

  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto local = client.get("http://" + host + ":" + std::to_string(origin.port()) + "/");
    ASSERT_TRUE(local.has_value()) << host << ": " << local.error();
    EXPECT_EQ(local->body, "direct") << host;
  }
  EXPECT_EQ(proxy.requests(), 1);
}

// Past a proxy the origin is still the request's own address: a redirect to another host, also to a loopback
// one that would go direct, is refused there, one to the same host goes on through the proxy, and the proxy's
// own failure status ends at its head.
TEST(HttpClient, ARedirectPastAProxyIsJudgedOnTheRequestsOwnOrigin) {
  std::mutex m;
  std::vector<std::string> heard;
  HttpServer origin([&](const HttpRequest&) { return text("direct"); });
  std::string loopback = "http://127.0.0.1:" + std::to_string(origin.port());
  HttpServer proxy([&](const HttpRequest& r) {
    {
      std::lock_guard lock(m);
      heard.push_back(r.target + " " + r.header("x-auth-token").value_or("-"));
    }
    if (r.target.ends_with("/to-loopback")) return test_support::redirect(307, loopback + "/x");
    if (r.target.ends_with("/to-other")) return test_support::redirect(302, "http://other.example.invalid/x");
    if (r.target.ends_with("/to-own")) return test_support::redirect(308, "/final");
    if (r.target.ends_with("/sign-in")) {
      HttpResponse response;
      response.raw = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 209715200\r\n\r\n{";
      return response;
    }
    return text("proxied " + r.target);
  });
  Client client(ClientOptions{.proxy = "http://127.0.0.1:" + std::to_string(proxy.port())});
  const std::string base = "http://feeds.example.invalid";
  struct Case {
    std::string path, answer;
    std::vector<std::string> heard;
  } cases[] = {
      {"/to-loopback", "redirect to another host refused: " + loopback, {base + "/to-loopback secret"}},
      {"/to-other", "redirect to another host refused: http://other.example.invalid", {base + "/to-other secret"}},
      {"/to-own", "200 proxied " + base + "/final", {base + "/to-own secret", base + "/final secret"}},
      {"/sign-in", "407 ", {base + "/sign-in secret"}},
  };
  for (const auto& c : cases) {
    heard.clear();
    Request request;
    request.url = base + c.path;
    request.headers = {{"X-Auth-Token", "secret"}};
    request.same_origin_redirects = true;
    request.read_failure_body = false;
    auto result = client.send(request);
    EXPECT_EQ(result ? std::to_string(result->status) + " " + result->body : result.error(), c.answer) << c.path;
    std::lock_guard lock(m);
    EXPECT_EQ(heard, c.heard) << c.path;
  }
  EXPECT_EQ(origin.connections(), 0);
}

TEST(HttpClient, ReadsTheProcessProxyWhenBuilt) {
  HttpServer proxy([](const HttpRequest& r) { return text("proxied " + r.target); });
  platform::http::set_proxy_url("127.0.0.1:" + std::to_string(proxy.port()));
  Client with_proxy;
  platform::http::set_proxy_url(std::nullopt);
  Client without_proxy;
  HttpServer origin([](const HttpRequest&) { return text("direct"); });
  EXPECT_EQ(without_proxy.get(origin.url("/"))->body, "direct");
  auto result = with_proxy.get("http://feeds.example.invalid/");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->body, "proxied http://feeds.example.invalid/");
  EXPECT_EQ(proxy.requests(), 1);
}

// A client may leave the proxy to libcurl's reading of the environment; through a tunnel it hears only the
// origin's reply. Any other client without a proxy ignores the environment.
TEST(HttpClient, TakesTheEnvironmentsProxyOnlyWhenAskedTo) {
  HttpServer origin([](const HttpRequest&) {
    HttpResponse r = text("through the tunnel");
    r.status = 201;
    return r;
  });
  test_support::TlsProxy tunnel("models.example", origin.port());
  test_support::Environment env;
  env.clear_proxies();
  env.set("https_proxy", tunnel.proxy_url());

  Client from_environment(ClientOptions{
      .proxy = std::nullopt, .proxy_from_environment = true, .certificate_authority = tunnel.authority_pem()});
  std::vector<int> heard;
  Request request;
  request.url = "https://models.example/v1/models";
  request.on_status = [&](int status) { heard.push_back(status); };
  auto reply = from_environment.send(request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, "through the tunnel");
  EXPECT_EQ(heard, std::vector<int>{201});
  EXPECT_EQ(tunnel.targets(), std::vector<std::string>{"models.example:443"});

  Client ignoring(ClientOptions{.proxy = std::nullopt, .certificate_authority = tunnel.authority_pem()});
  EXPECT_FALSE(ignoring.get("https://models.example/v1/models"));
  EXPECT_EQ(tunnel.targets().size(), 1u);
}

}  // namespace
