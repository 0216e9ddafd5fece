#include "app/docker/x_bridge.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/docker/docker.hpp"
#include "core/text/unicode.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/net/tcp.hpp"
#include "platform/url/form.hpp"

namespace tidewell_app_lib::docker {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(tidewell_core::text::trim(value));
  if (text.empty()) return std::nullopt;
  return text;
}

platform::http::Client direct_client() {
  platform::http::ClientOptions options;
  options.proxy = std::nullopt;
  return platform::http::Client(std::move(options));
}

bool is_query_id(const std::string& id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::string php_literal(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

QueryIds fetch_twitter_query_ids() {
  QueryIds builtin;
  auto url = env("QUILLMOOR_X_OPERATIONS_URL");
  if (!url) return builtin;
  platform::http::Request request;
  request.url = *url;
  request.total_timeout = std::chrono::seconds(20);
  auto response = direct_client().send(request);
  if (!response) return builtin;
  auto doc = platform::json::parse(response->body);
  if (!doc || !doc->is_object()) return builtin;
  auto id_of = [&](const char* operation) -> std::string {
    auto graphql = doc->find("graphql");
    if (graphql == doc->end() || !graphql->is_object()) return {};
    auto op = graphql->find(operation);
    if (op == graphql->end() || !op->is_object()) return {};
    auto id = op->find("queryId");
    return id != op->end() && id->is_string() ? id->get<std::string>() : std::string();
  };
  QueryIds fetched{id_of("UserByScreenName"), id_of("UserTweets")};
  // Both or neither: a fetched id never pairs with a built-in one.
  if (is_query_id(fetched.user_by_screen_name) && is_query_id(fetched.user_tweets)) return fetched;
  return builtin;
}

std::optional<std::string> resolve_api_x_ip() {
  std::string resolver = env("QUILLMOOR_DOH_RESOLVER").value_or("cloudflare-dns.com");
  if (!resolver.starts_with("http://") && !resolver.starts_with("https://")) resolver = "https://" + resolver;
  while (resolver.ends_with("/")) resolver.pop_back();
  platform::http::Request request;
  request.url = resolver + "/dns-query?name=" + platform::url::form_encode(kXApiHost) + "&type=A";
  request.headers.emplace_back("accept", "application/dns-json");
  request.total_timeout = std::chrono::seconds(10);
  auto response = direct_client().send(request);
  if (!response) return std::nullopt;
  auto doc = platform::json::parse(response->body);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto answer = doc->find("Answer");
  if (answer == doc->end() || !answer->is_array()) return std::nullopt;
  for (const auto& record : *answer) {
    if (!record.is_object()) continue;
    auto type = record.find("type");
    auto data = record.find("data");
    if (type == record.end() || !type->is_number_integer() || type->get<int64_t>() != 1) continue;
    if (data == record.end() || !data->is_string()) continue;
    std::string address = data->get<std::string>();
    if (platform::net::can_connect(address, 443, std::chrono::seconds(4))) return address;
  }
  return std::nullopt;
}

platform::Expected<std::string, std::string> fill_twitter_client(const QueryIds& ids,
                                                                 const std::optional<std::string>& proxy,
                                                                 const std::optional<XLogin>& login) {
  auto bearer = env("QUILLMOOR_X_BEARER_TOKEN");
  if (!bearer)
    return platform::unexpected(std::string("未设置 QUILLMOOR_X_BEARER_TOKEN（X 网页端的公开 bearer token）"));
  std::string text = kTwitterClientTemplate;
  replace_all(text, "%%UBSN_ID%%", ids.user_by_screen_name);
  replace_all(text, "%%USERTWEETS_ID%%", ids.user_tweets);
  replace_all(text, "%%TIDEWELL_PROXY%%", php_literal(proxy.value_or("")));
  replace_all(text, "%%X_AUTH_TOKEN%%", php_literal(login ? login->first : ""));
  replace_all(text, "%%X_CT0%%", php_literal(login ? login->second : ""));
  replace_all(text, "%%X_BEARER%%", php_literal(*bearer));
  replace_all(text, "%%X_OAUTH_KEY%%", php_literal(env("QUILLMOOR_X_CONSUMER_KEY").value_or("")));
  replace_all(text, "%%X_OAUTH_SECRET%%", php_literal(env("QUILLMOOR_X_CONSUMER_SECRET").value_or("")));
  replace_all(text, "%%X_API_HOST%%", kXApiHost);
  return text;
}

platform::Expected<void, std::string> patch_twitter_client(const QueryIds& ids, const std::optional<std::string>& proxy,
                                                           const std::optional<XLogin>& login) {
  QM_TRY(auto source, fill_twitter_client(ids, proxy, login));
  // The file holds the user's cookies: owner-only, in a fresh private directory, removed with the file whatever
  // happens.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/tidewell-x-XXXXXX";
  std::vector<char> dir_name(pattern.begin(), pattern.end());
  dir_name.push_back('\0');
  if (!::mkdtemp(dir_name.data())) return platform::unexpected(std::string(std::strerror(errno)));
  std::filesystem::path dir(dir_name.data());
  std::filesystem::path file = dir / "tidewell-twitter-client.php";
  auto remove_both = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  };
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out || ::chmod(file.c_str(), 0600) != 0) {
      std::string why = std::strerror(errno ? errno : EIO);
      remove_both();
      return platform::unexpected(why);
    }
  }
  auto copied = run({"cp", file.string(), std::string(kBridgeContainer) + ":/app/lib/TwitterClient.php"});
  remove_both();
  if (!copied) return platform::unexpected(copied.error());
  if (!copied->success()) return platform::unexpected(stderr_of(*copied));
  // `docker cp` keeps the owner-only mode, and the container's web server, which is not its owner there, has to
  // read the client.
  QM_TRY(auto readable, run({"exec", kBridgeContainer, "chmod", "644", "/app/lib/TwitterClient.php"}));
  if (!readable.success()) return platform::unexpected(stderr_of(readable));

  QM_TRY(auto fixed, run({"exec", kBridgeContainer, "sed", "-i", "s|https://twitter.com/|https://x.com/|g",
                          "/app/bridges/TwitterBridge.php"}));
  if (!fixed.success()) return platform::unexpected(fmt::format("修正文章链接域名失败：{}", stderr_of(fixed)));
  QM_TRY(auto restarted, run({"restart", kBridgeContainer}));
  if (!restarted.success()) return platform::unexpected(stderr_of(restarted));
  return {};
}

platform::Expected<void, std::string> hot_update_twitter_client(const QueryIds& ids,
                                                                const std::optional<std::string>& proxy,
                                                                const std::optional<XLogin>& login) {
  QM_CHECK(patch_twitter_client(ids, proxy, login));
  // Answers cached under the previous login must not be served again.
  (void)run({"exec", kBridgeContainer, "sh", "-c", "rm -f /app/cache/*.cache"});
  return {};
}

}  // namespace tidewell_app_lib::docker
