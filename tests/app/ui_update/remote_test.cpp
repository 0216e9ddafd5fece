/*
 * Runs the update check and download against a loopback server that stands in for the update
 * service, reached over TLS through a proxy. The check fetches a signed feed describing a release,
 * and the download takes that feed, fetches the package and stages it in the slot's runtime. Tests
 * swap the feed or package reply, then compare the status or error text, the number of requests
 * that arrived and whether anything was stored.
 */
#include "app/ui_update/remote.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/crypto/digest.hpp"
#include "platform/http/proxy.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_proxy.hpp"
#include "tests/support/ui_package.hpp"
#include "ui-update/crypto.hpp"

namespace {

using namespace test_support;
namespace uu = tidewell_app_lib::ui_update;
namespace feedlib = quillmoor_ui_update::feed;

constexpr const char* kHost = "updates.quillmoor.test";
constexpr const char* kMismatch = "下载文件校验失败 / Download size or SHA-256 does not match";

HttpResponse body(std::string text, int status = 200) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(text);
  return r;
}

// The update service on loopback, reached as https://updates.quillmoor.test through the proxy setting.
struct UiUpdateRemote : ::testing::Test {
  // Member order matters here: the package is built from the signer and the spec, the proxy needs
  // the server's port, and the service needs the proxy's certificate authority.
  TempDir tmp;
  Signer signer;
  PackageSpec spec{.version = "0.3.0", .revision = 2};
  std::string package = build_package(signer, spec);
  // Both replies are functions called once per request, so a test can replace them after the
  // server is running, and the default feed describes the package as it is at that moment.
  std::function<HttpResponse(const HttpRequest&)> feed_reply = [this](const HttpRequest&) {
    return body(feedlib::to_json(signed_feed(release())).dump());
  };
  std::function<HttpResponse(const HttpRequest&)> package_reply = [this](const HttpRequest&) { return body(package); };
  std::vector<HttpRequest> seen;
  // Guards the request list, which the server's handler appends to while the test counts it.
  std::mutex seen_mutex;
  HttpServer server{[this](const HttpRequest& r) {
    {
      std::lock_guard lock(seen_mutex);
      seen.push_back(r);
    }
    if (r.target == "/api/ui-update") return feed_reply(r);
    if (r.target == "/download/ui/ui-2.qmupdate") return package_reply(r);
    return body("", 404);
  }};
  TlsProxy proxy{kHost, server.port()};
  uu::Service service{std::string("https://") + kHost, signer.public_key_text(), proxy.authority_pem()};
  uu::Slot slot = std::make_shared<uu::RuntimeSlot>();

  void SetUp() override {
    // The proxy is a setting outside the fixture, so TearDown clears it; otherwise later tests
    // would be sent to a proxy that is gone.
    platform::http::set_proxy_url(proxy.proxy_url());
    slot->runtime.emplace(uu::Runtime::open(tmp / "ui-updates", "0.2.3", signer.public_key_text()));
  }
  void TearDown() override { platform::http::set_proxy_url(std::nullopt); }

  // Size and digest are computed from the package itself, so the default feed and the default
  // download agree. A test that wants a mismatch changes one side only.
  feedlib::Release release() const {
    feedlib::Release r;
    r.version = spec.version;
    r.revision = spec.revision;
    r.min_shell = spec.min_shell;
    r.max_shell = spec.max_shell;
    r.api_version = 1;
    r.notes = "notes";
    r.url = std::string("https://") + kHost + "/download/ui/ui-2.qmupdate";
    r.size = package.size();
    r.sha256 = platform::crypto::sha256_hex(package);
    return r;
  }
  // The signature covers the JSON text, and the payload is the base32 form of that same text.
  // Dumping the JSON once keeps the two identical.
  feedlib::SignedFeed signed_feed(const feedlib::Release& r) const {
    std::string json = feedlib::to_json(r).dump();
    return {quillmoor_ui_update::base32_encode(json), signer.sign_text(json)};
  }
  size_t requests() {
    std::lock_guard lock(seen_mutex);
    return seen.size();
  }
  // Looks at both places a download could leave a trace: the pending entry in the runtime's state
  // and the package file in its folder.
  bool nothing_stored() {
    std::lock_guard lock(slot->mutex);
    return !slot->runtime->lifecycle().pending && !std::filesystem::exists(tmp / "ui-updates" / "ui-2.qmupdate");
  }
};

TEST_F(UiUpdateRemote, ChecksAndDownloadsThroughTheProxy) {
  auto check = uu::check_ui_update(slot, service);
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(check->status, "available");
  ASSERT_TRUE(check->release && check->feed);
  EXPECT_EQ(check->release->revision, 2u);

  auto staged = uu::download_ui_update(slot, service, *check->feed);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->pending_version, "0.3.0");

  // Revision 2 is only pending at this point, yet the check already calls it current, and
  // downloading the same feed again is an error.
  auto again = uu::check_ui_update(slot, service);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status, "current");
  auto twice = uu::download_ui_update(slot, service, *check->feed);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "This update has already been accepted");

  ASSERT_GE(seen.size(), 2u);
  // The first request is the check and the second the download; only the check asks caches to stay
  // out of the way.
  EXPECT_EQ(seen[0].header("cache-control"), "no-cache");
  EXPECT_EQ(seen[0].header("user-agent"), "Quillmoor-UI-Update");
  EXPECT_EQ(seen[1].header("cache-control"), std::nullopt);
  for (const auto& target : proxy.targets()) EXPECT_EQ(target, std::string(kHost) + ":443");
}

// The handshake fails before any HTTP request is sent, so the server sees none, although the proxy
// itself is in place.
TEST_F(UiUpdateRemote, CertificatesAreStillChecked) {
  service.certificate_authority.clear();  // the system's authorities do not know the test one
  auto check = uu::check_ui_update(slot, service);
  ASSERT_FALSE(check);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UiUpdateRemote, DisabledSendsNothing) {
  {
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->runtime->set_enabled(false));
  }
  auto check = uu::check_ui_update(slot, service);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->status, "disabled");
  // The feed is valid and correctly signed, so the disabled setting is the only reason left for
  // the download to fail.
  auto download = uu::download_ui_update(slot, service, signed_feed(release()));
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error(), "UI updates are disabled");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UiUpdateRemote, FeedReplies) {
  std::string feed_text = feedlib::to_json(signed_feed(release())).dump();
  // Spaces after a JSON document do not change its meaning, so the feed can be grown to an exact
  // size and still parse. The total must not be below the feed's own length, or the unsigned
  // subtraction wraps.
  auto padded = [&](size_t total) { return feed_text + std::string(total - feed_text.size(), ' '); };
  // One byte over the 65,536 cap, with the body cut at 0, so the length that was announced has to
  // be enough for the refusal.
  HttpResponse announced = body(std::string(65'537, ' '));
  announced.truncate_at = 0;
  struct Case {
    const char* name;
    HttpResponse reply;
    std::string want;  // a status, or the error text
  } cases[] = {
      {"not found", body("<html>gone</html>", 404), "unpublished"},
      {"server error", body("{}", 503), "HTTP status 503 Service Unavailable"},
      {"forbidden", body("", 403), "HTTP status 403 Forbidden"},
      {"redirect is the reply", redirect(302, "/api/other"), "Invalid UI update manifest"},
      {"exactly the cap", body(padded(65'536)), "available"},
      {"one byte over", body(padded(65'537)), "Update response is too large"},
      {"announced over", announced, "Update response is too large"},
      {"not a feed", body(R"({"payload":"AA"})"), "Invalid UI update manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed_reply = [&](const HttpRequest&) { return c.reply; };
    size_t before = requests();
    auto check = uu::check_ui_update(slot, service);
    // Folds both outcomes into one string, so a table row can expect either a status or an error.
    EXPECT_EQ(check ? check->status : check.error(), c.want);
    EXPECT_EQ(requests(), before + 1);  // a redirect is never followed
  }
}

TEST_F(UiUpdateRemote, FeedNamingAForeignAddressFailsTheCheck) {
  // The changed release is signed again, so the signature holds and the foreign host alone fails
  // the check.
  auto r = release();
  r.url = "https://elsewhere.test/download/ui/ui-2.qmupdate";
  feed_reply = [&](const HttpRequest&) { return body(feedlib::to_json(signed_feed(r)).dump()); };
  auto check = uu::check_ui_update(slot, service);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "更新下载地址不属于官方资源服务 / Update URL is not on the official download service");
}

TEST_F(UiUpdateRemote, DownloadsThatStoreNothing) {
  PackageSpec other_notes = spec;
  std::string wrong_notes;
  {
    auto m = manifest_json(other_notes);
    auto at = m.find("\"notes\": \"notes\"");
    // Finds the 16 characters of the notes entry and puts 16 others in their place. The manifest
    // is then signed anew, which leaves a genuine package whose notes differ from those in the
    // feed.
    m.replace(at, 16, "\"notes\": \"other\"");
    auto entries = other_notes.files;
    entries["manifest.json"] = m;
    entries["manifest.sig"] = signer.sign_text(m);
    wrong_notes = build_zip(entries);
  }
  // One byte more than 20 MiB (20,971,520), again with no body sent.
  HttpResponse huge = body(std::string(20'971'521, 'x'));
  huge.truncate_at = 0;
  struct Case {
    const char* name;
    HttpResponse reply;
    // When set, the feed takes its size and digest from this package. Without it, the "notes
    // differ" case would already stop at the digest and never reach the comparison of manifests.
    std::optional<std::string> release_body;  // the package the feed describes, when not the served one
    std::string want;
  } cases[] = {
      {"one byte more", body(package + "x"), std::nullopt, kMismatch},
      {"one byte less", body(package.substr(1)), std::nullopt, kMismatch},
      {"other digest", body(std::string(package.size(), 'x')), std::nullopt, kMismatch},
      {"redirect not followed", redirect(302, "/download/ui/ui-2.qmupdate"), std::nullopt, kMismatch},
      {"missing", body("", 404), std::nullopt, "HTTP status 404 Not Found"},
      {"announced over the cap", huge, std::nullopt, "Update response is too large"},
      {"notes differ", body(wrong_notes), wrong_notes,
       "资源包与发布清单不一致 / Package does not match release manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply refers to the current row, so it is set afresh in each round and must not be used
    // after the loop.
    package_reply = [&](const HttpRequest&) { return c.reply; };
    auto r = release();
    if (c.release_body) {
      r.size = c.release_body->size();
      r.sha256 = platform::crypto::sha256_hex(*c.release_body);
    }
    size_t before = requests();
    // The feed is passed in directly with no check before it, so the single request counted below
    // is the download itself. The "other digest" row has the right length, which leaves only the
    // SHA-256 to catch it.
    auto staged = uu::download_ui_update(slot, service, signed_feed(r));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), c.want);
    EXPECT_EQ(requests(), before + 1);
    EXPECT_TRUE(nothing_stored());
  }
}

TEST_F(UiUpdateRemote, AFeedThatDoesNotVerifyDownloadsNothing) {
  auto f = signed_feed(release());
  // The signature is a real one from the same key, but made over a release with other notes. It
  // does not fit this payload, and the download stops before it contacts the server.
  f.signature = signed_feed([&] {
                  auto r = release();
                  r.notes = "x";
                  return r;
                }())
                    .signature;
  auto staged = uu::download_ui_update(slot, service, f);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "invalid signature");
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
