/*
 * Checks how a release manifest is judged against the running version and how it is fetched. The
 * comparison tests hand manifests made by small helpers straight to compare_platform_manifest. The
 * endpoint test runs check_for_updates against a local HTTP server behind a TLS proxy, which is
 * put in place through the process-wide proxy setting. A result carries either a status or an
 * error text, so the tables compare both against one expected string.
 */
#include "app/release_check.hpp"

#include <gtest/gtest.h>

#include "platform/http/proxy.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/tls_proxy.hpp"

namespace {

using namespace test_support;
namespace uc = tidewell_app_lib::update_commands;

// Used both in the service's base address and for the TLS proxy, which must agree for the endpoint
// test to connect.
constexpr const char* kHost = "updates.quillmoor.test";
// 64 characters, the length of a SHA-256 digest in hex; a case below shows that 63 are refused.
const std::string kSha(64, 'a');

// The host names differ on purpose: download links are filled in from base_url, announcements may
// be on site_host, and release links must be on release_host under release_prefix.
uc::ReleaseService service() {
  uc::ReleaseService s;
  s.base_url = std::string("https://") + kHost;
  s.site_host = "quillmoor.test";
  s.release_host = "code.test";
  s.release_prefix = "/quillmoor/quillmoor/releases/";
  s.current_version = "1.4.0+1";
  return s;
}

// The date and announcement link are valid here, so a case fails only for the version or downloads
// it passes in.
uc::ReleaseManifest manifest(std::string version, std::vector<uc::ReleaseDownload> downloads) {
  return {std::move(version), "2025-01-01", "https://quillmoor.test/news/1", std::move(downloads)};
}

// An empty url stands for a manifest that gives no link, and the comparison then builds one from
// the service's base address.
uc::ReleaseDownload linux_deb(std::string url = "") { return {"linux", "quillmoor_2.0.0_amd64.deb", 10, kSha, url}; }

TEST(ReleaseCheck, ComparesVersionsAndChecksEntries) {
  const std::string tag = "https://code.test/quillmoor/quillmoor/releases/tag/v2.0.0";
  const std::string dl = "https://code.test/quillmoor/quillmoor/releases/download/v2.0.0/";
  // Build metadata takes part in the comparison: 1.4.0+2 is newer than 1.4.0+1, although semantic
  // versioning ignores that part, so a standard comparison cannot simply replace this one. A
  // malformed entry for another platform refuses the whole manifest even when the Linux entry is
  // good, whereas well-formed entries for other platforms alone give "unpublished".
  struct Case {
    const char* name;
    uc::ReleaseManifest m;
    std::string want;  // status or error
  } cases[] = {
      {"leading v", manifest("v2.0.0", {linux_deb()}), "available"},
      {"upper V", manifest("V2.0.0", {linux_deb()}), "更新清单中的版本号无效"},
      {"two parts", manifest("2.0", {linux_deb()}), "更新清单中的版本号无效"},
      {"equal", manifest("1.4.0+1", {linux_deb()}), "current"},
      {"lower", manifest("1.3.9", {linux_deb()}), "ahead"},
      {"build metadata higher", manifest("1.4.0+2", {linux_deb()}), "available"},
      {"other platforms only",
       manifest("9.0.0", {{"windows", "q.exe", 1, kSha, ""}, {"android", "q.apk", 1, kSha, ""}}), "unpublished"},
      {"upper-case EXE", manifest("2.0.0", {linux_deb(), {"windows", "q.EXE", 1, kSha, ""}}),
       "更新清单中的发布文件信息无效"},
      {"63-digit digest", manifest("2.0.0", {{"android", "q.apk", 1, std::string(63, 'a'), ""}, linux_deb()}),
       "更新清单中的发布文件信息无效"},
      {"size 0", manifest("2.0.0", {{"linux", "q.rpm", 0, kSha, ""}}), "更新清单中的发布文件信息无效"},
      {"macos", manifest("2.0.0", {{"macos", "q.dmg", 1, kSha, ""}}), "更新清单中的发布文件信息无效"},
      {"no downloads", manifest("2.0.0", {}), "更新清单缺少发布文件"},
      {"release link", manifest("2.0.0", {linux_deb(dl + "quillmoor_2.0.0_amd64.deb")}), "available"},
      {"release link, other file", manifest("2.0.0", {linux_deb(dl + "other.deb")}), "Linux 安装包链接与文件名不一致"},
      {"release link, extra piece", manifest("2.0.0", {linux_deb(dl + "x/quillmoor_2.0.0_amd64.deb")}),
       "Linux 安装包链接与文件名不一致"},
      {"link on another host", manifest("2.0.0", {linux_deb("https://elsewhere.test/quillmoor_2.0.0_amd64.deb")}),
       "Linux 安装包链接不是项目的 GitHub Release 地址"},
      // Every entry is checked before any link.
      {"bad link, then a malformed entry",
       manifest("2.0.0",
                {linux_deb("https://elsewhere.test/quillmoor_2.0.0_amd64.deb"), {"macos", "q.dmg", 1, kSha, ""}}),
       "更新清单中的发布文件信息无效"},
      {"link of another file, then a malformed entry",
       manifest("2.0.0", {linux_deb(dl + "other.deb"), {"windows", "q.exe", 0, kSha, ""}}),
       "更新清单中的发布文件信息无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = uc::compare_platform_manifest(service(), "1.4.0+1", c.m, "linux");
    EXPECT_EQ(r ? r->status : r.error(), c.want);
  }

  // An announcement may be on the site, where a port, query and fragment are accepted, or be a
  // release tag page, where a trailing slash or a query is refused. Plain http is refused even on
  // the site.
  struct Link {
    std::string url;
    bool ok;
  } links[] = {{tag, true},
               {tag + "/", false},
               {"http://quillmoor.test/news/1", false},
               {"https://quillmoor.test:8443/news?x#y", true},
               {"https://code.test/quillmoor/quillmoor/releases/tag/v2.0.0?x", false},
               {"https://code.test/other/quillmoor/releases/tag/v2.0.0", false}};
  for (const auto& l : links) {
    SCOPED_TRACE(l.url);
    // Starts from a manifest that passes, so only the announcement link can change the outcome.
    auto m = manifest("2.0.0", {linux_deb()});
    m.announcement_url = l.url;
    auto r = uc::compare_platform_manifest(service(), "1.4.0+1", m, "linux");
    EXPECT_EQ(r ? std::string("ok") : r.error(), l.ok ? "ok" : "更新清单中的公告链接不是官网地址");
  }
}

TEST(ReleaseCheck, FillsOfficialLinksAndKeepsThisPlatform) {
  // The Windows link points to a foreign host yet causes no error, because that entry is dropped
  // and only the link for the requested platform is checked. The Linux entry has no link and gets
  // base_url, "/download/" and the file name.
  auto r = uc::compare_platform_manifest(
      service(), "1.4.0+1",
      manifest("v2.0.0", {{"windows", "q.exe", 1, kSha, "https://elsewhere.test/q.exe"}, linux_deb()}), "linux");
  ASSERT_TRUE(r) << r.error();
  // Comparing the dumped text also fixes the order of the keys and the leading v kept in the
  // version.
  EXPECT_EQ(uc::to_json(*r).dump(),
            R"({"status":"available","currentVersion":"1.4.0+1","release":{"version":"v2.0.0","publishedAt":)"
            R"("2025-01-01","announcementUrl":"https://quillmoor.test/news/1","downloads":[{"platform":"linux",)"
            R"("file":"quillmoor_2.0.0_amd64.deb","size":10,"sha256":")" +
                kSha + R"(","url":"https://updates.quillmoor.test/download/quillmoor_2.0.0_amd64.deb"}]}})");
}

TEST(ReleaseCheck, UnpublishedWithoutAServiceAsksNobody) {
  auto s = service();
  // An empty base address counts as success with the status "unpublished": the current version is
  // still reported, and the release has empty strings and no downloads.
  s.base_url.clear();
  auto r = uc::check_for_updates(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(uc::to_json(*r).dump(),
            R"({"status":"unpublished","currentVersion":"1.4.0+1","release":{"version":"","publishedAt":"",)"
            R"("announcementUrl":"","downloads":[]}})");
}

HttpResponse reply(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(ReleaseCheck, AsksTheVersionEndpoint) {
  // The handler captures these by reference, so they are declared before the server and are
  // destroyed after it.
  HttpResponse next;
  std::string moved_body;  // what the endpoint answers at the address it moved to
  std::vector<HttpRequest> seen;
  std::mutex mutex;
  HttpServer server([&](const HttpRequest& r) {
    std::lock_guard lock(mutex);
    seen.push_back(r);
    // Only the moved address gets this body. Other targets get next, which in the redirect case is
    // the 302 itself.
    if (r.target == "/moved/version") return reply(200, moved_body);
    return next;
  });
  TlsProxy proxy(kHost, server.port());
  platform::http::set_proxy_url(proxy.proxy_url());
  auto s = service();
  // The proxy's own authority is passed on so that the certificate it presents for kHost is
  // accepted.
  s.certificate_authority = proxy.authority_pem();
  // Carries an unknown key and a download without a url, and is still accepted.
  const std::string good =
      R"({"version":"v2.0.0","publishedAt":"x","announcementUrl":"https://quillmoor.test/a","extra":1,)"
      R"("downloads":[{"platform":"linux","file":"q.deb","size":3,"sha256":")" +
      kSha + R"("}]})";
  struct Case {
    const char* name;
    HttpResponse r;
    std::string want;
  };
  // For a failed status the text comes from "message", or from "error" when there is no message. A
  // message that is not a string leads to the plain HTTP status text, even with a usable "error"
  // beside it.
  std::vector<Case> cases = {
      {"available", reply(200, good), "available"},
      {"no publishedAt",
       reply(200, R"({"version":"2.0.0","announcementUrl":"https://quillmoor.test/a","downloads":[]})"),
       "更新服务返回了无效的版本清单"},
      {"message", reply(503, R"({"message":"maintenance"})"), "maintenance"},
      {"error", reply(500, R"({"error":"broken"})"), "broken"},
      {"message not a string", reply(500, R"({"message":1,"error":"broken"})"),
       "更新服务返回 HTTP 500 Internal Server Error"},
      {"html 404", reply(404, "<html>no</html>"), "更新服务返回 HTTP 404 Not Found"},
  };
  // The version endpoint may move: unlike the interface packages, the check follows a redirect.
  moved_body = good;
  cases.push_back({"redirect", redirect(302, "/moved/version"), "available"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next = c.r;
    auto r = uc::check_for_updates(s);
    EXPECT_EQ(r ? r->status : r.error(), c.want);
  }
  // Guards the reads of seen[0], which is the request made by the first case.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].target, "/api/version?platform=linux");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].header("cache-control"), "no-cache");
  EXPECT_EQ(seen[0].header("user-agent"), "Quillmoor/1.4.0+1");

  // A proxy that nobody answers: the connection cannot be made.
  uint16_t closed = 0;
  {
    // The server is a temporary that is destroyed at the end of this statement, which leaves a
    // port number that was just in use and has no listener.
    closed = HttpServer([](const HttpRequest&) { return HttpResponse{}; }).port();
  }
  platform::http::set_proxy_url("http://127.0.0.1:" + std::to_string(closed));
  auto r = uc::check_for_updates(s);
  // Cleared before the assertions, since a failed ASSERT leaves the test and the proxy setting
  // would carry over to later tests in the same process.
  platform::http::set_proxy_url(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("无法连接更新服务，请检查网络或应用代理设置: ")) << r.error();
}

TEST(ReleaseCheck, ProjectLinksCarryWhatTheBuildSetsAndNullForTheRest) {
  // The two fields are judged separately: an empty contact or an unusable address becomes null
  // without affecting the other. The host is put in lower case, so CODE.example.org comes back as
  // code.example.org with its path unchanged.
  struct Case {
    const char* contact;
    const char* release_url;
    const char* want;
  } cases[] = {
      {"", "", R"({"contact":null,"releases":null})"},
      {"mail@example.org", "https://code.example.org/you/quillmoor/releases/",
       R"({"contact":"mail@example.org","releases":"https://code.example.org/you/quillmoor/releases/"})"},
      // Only an HTTPS address with a host is a page the interface may open.
      {"", "http://code.example.org/releases/", R"({"contact":null,"releases":null})"},
      {"", "code.example.org/releases", R"({"contact":null,"releases":null})"},
      {"", "https://CODE.example.org/r", R"({"contact":null,"releases":"https://code.example.org/r"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uc::to_json(uc::project_links(c.contact, c.release_url)).dump(), c.want) << c.contact << c.release_url;
}

}  // namespace
