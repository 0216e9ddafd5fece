#include "core/wemp/client.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "core/text/unicode.hpp"
#include "platform/tasks/pool.hpp"
#include "platform/url/form.hpp"

namespace tidewell_core::wemp {

using platform::unexpected;
using platform::http::Request;
using platform::http::Response;

namespace {

constexpr std::string_view kApi = "/api/v1/wx";
constexpr int kAttempts = 10;
constexpr std::chrono::milliseconds kRetryPause{2000};

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

std::string first_chars(std::string_view text, size_t n) {
  // Whole UTF-8 sequences: a continuation byte never starts a character.
  size_t count = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == n) break;
    ++count;
  }
  return std::string(text.substr(0, i));
}

// "502 Bad Gateway": the number and the standard reason phrase; the number alone for a code without one.
std::string status_text(int status) {
  std::string_view reason = platform::http::reason_phrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

std::shared_ptr<platform::http::Client> make_http() {
  platform::http::ClientOptions options;
  options.user_agent = "";
  options.proxy = std::nullopt;  // the service is local: the user's proxy plays no part
  return std::make_shared<platform::http::Client>(std::move(options));
}

// The failure text of a reply that is no readable envelope.
std::string unreadable_reply(std::string_view body) {
  auto parsed = parse_reply(body);
  if (parsed && parsed->is_object()) {
    auto detail = parsed->find("detail");
    if (detail != parsed->end()) {
      if (detail->is_string() && !detail->get<std::string>().empty()) return detail->get<std::string>();
      if (detail->is_object()) {
        auto message = detail->find("message");
        if (message != detail->end() && message->is_string() && !message->get<std::string>().empty())
          return message->get<std::string>();
      }
    }
  }
  return fmt::format("服务返回异常：{}", first_chars(body, 120));
}

}  // namespace

std::string local_base_url(uint16_t port) { return fmt::format("http://{}:{}", kLoopbackHost, port); }

std::string normalize_base_url(std::string_view base) {
  std::string text(tidewell_core::text::trim(base));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return local_base_url(kDefaultPort);
  if (text.starts_with("http://") || text.starts_with("https://")) return text;
  return "http://" + text;
}

AdminAccount admin_account() {
  return {env_or("QUILLMOOR_WEMP_USER", "admin"), env_or("QUILLMOOR_WEMP_PASSWORD", "tulip@580")};
}

WempClient::WempClient(std::string_view base)
    : base_url_(normalize_base_url(base)),
      http_(make_http()),
      pause_([](std::chrono::milliseconds d) { (void)platform::tasks::sleep_for(d); }) {}

Request WempClient::prepare(std::string method, std::string_view path) const {
  Request request;
  request.method = std::move(method);
  request.url = base_url_ + std::string(kApi) + std::string(path);
  request.connect_timeout = std::chrono::milliseconds(0);  // only the overall limit applies
  request.total_timeout = std::chrono::seconds(120);
  request.same_origin_redirects = true;  // the login's password or the token goes with every request
  return request;
}

Result<Response> WempClient::send_req(const Build& build) {
  std::string last;
  // A request that never reached the service is safe to send again, and a container that is starting or
  // restarting comes up within the attempts.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Request request = build();
    bool connect_failed = false, answered = false;
    request.on_connect_failure = [&] { connect_failed = true; };
    request.on_status = [&](int) { answered = true; };
    auto response = http_->exchange(request);
    if (response) return std::move(*response);
    // The service answered, but its body could not be read: that is no connection failure.
    if (answered || response.error().status != 0) return unexpected(Error::net(response.error().text));
    last = response.error().text;
    if (!connect_failed || attempt == kAttempts - 1) break;
    pause_(kRetryPause);
  }
  return unexpected(Error::wemp(fmt::format("连接本地服务失败：{}（服务可能还在启动，请稍候再试）", last)));
}

Result<void> WempClient::login() {
  AdminAccount account = admin_account();
  QM_TRY(auto response, send_req([&] {
           Request request = prepare("POST", "/auth/login");
           platform::http::set_form(request, {{"username", account.user}, {"password", account.password}});
           return request;
         }));
  auto reply = read_envelope<LoginData>(std::string_view(response.body));
  if (!reply)
    return unexpected(Error::wemp(
        fmt::format("登录接口返回异常（{}）：{}", status_text(response.status), first_chars(response.body, 120))));
  if (reply->code != 0 || !reply->data)
    return unexpected(Error::wemp(fmt::format("登录失败：{}（后台默认凭据被改过？）", reply->message)));
  token_ = reply->data->access_token;
  return {};
}

Result<void> WempClient::authorize(Request& request) {
  if (!token_) QM_CHECK(login());
  request.headers.emplace_back("Authorization", "Bearer " + *token_);
  return {};
}

Result<Response> WempClient::send_authed(std::string method, std::string_view path,
                                         std::optional<std::string> json_body) {
  if (!token_) QM_CHECK(login());
  auto build = [&] {
    Request request = prepare(method, path);
    if (json_body) platform::http::set_json(request, *json_body);
    if (token_) request.headers.emplace_back("Authorization", "Bearer " + *token_);
    return request;
  };
  QM_TRY(auto response, send_req(build));
  if (response.status != 401) return response;
  // The token expired or the service restarted: log in once more and resend once.
  token_.reset();
  QM_CHECK(login());
  return send_req(build);
}

template <class T>
Result<T> WempClient::parse(const Response& response) {
  auto reply = read_envelope<T>(std::string_view(response.body));
  if (!reply) return unexpected(Error::wemp(unreadable_reply(response.body)));
  if (reply->code != 0) return unexpected(Error::wemp(reply->message));
  if (!reply->data) return unexpected(Error::wemp("服务返回空数据"));
  return std::move(*reply->data);
}

template <class T>
Result<T> WempClient::get(std::string_view path) {
  QM_TRY(auto response, send_authed("GET", path, std::nullopt));
  return parse<T>(response);
}

template <class T>
Result<T> WempClient::post(std::string_view path, const Json& body) {
  QM_TRY(auto response, send_authed("POST", path, platform::json::dump(body)));
  return parse<T>(response);
}

Result<Json> WempClient::get_json(std::string_view path) { return get<Json>(path); }
Result<Json> WempClient::post_json(std::string_view path, const Json& body) { return post<Json>(path, body); }
Result<Json> WempClient::put_empty(std::string_view path) {
  QM_TRY(auto response, send_authed("PUT", path, std::nullopt));
  return parse<Json>(response);
}

Result<void> WempClient::ensure_gather_task() {
  auto tasks = get<TaskList>("/message_tasks");
  if (tasks) {
    for (const auto& task : tasks->list)
      if (!tidewell_core::text::trim(task.cron_exp).empty()) return {};
  }
  Json task = Json::object();
  task["cron_exp"] = "*/30 * * * *";
  task["message_template"] = "";
  task["message_type"] = 0;
  task["mps_id"] = "";
  task["name"] = "Tidewell 自动采集";
  task["status"] = 1;
  task["web_hook_url"] = "";
  QM_CHECK(post_json("/message_tasks", task));
  (void)put_empty("/message_tasks/job/fresh");
  return {};
}

Result<MpFromArticle> WempClient::mp_by_article(std::string_view link) {
  std::string trimmed(tidewell_core::text::trim(link));
  std::string path = "/mps/by_article?url=" + platform::url::form_encode(trimmed);
  QM_TRY(auto info, post<ArticleInfo>(path, Json::object()));
  if (!info.mp_info) return unexpected(Error::wemp("未能解析出公众号信息"));
  if (info.mp_info->biz.empty() || info.mp_id.empty())
    return unexpected(Error::wemp("未能从该文章链接解析公众号，请确认是公众号文章链接"));
  return MpFromArticle{info.mp_id, info.mp_info->mp_name, info.mp_info->logo, info.mp_info->biz};
}

Result<std::string> WempClient::add_mp(const MpFromArticle& mp) {
  Json body = Json::object();
  body["avatar"] = mp.logo;
  body["mp_cover"] = mp.logo;
  body["mp_id"] = mp.biz;
  body["mp_intro"] = "";
  body["mp_name"] = mp.name;
  QM_TRY(auto added, post<AddMpData>("/mps", body));
  return added.id;
}

Result<void> WempClient::collect_book(const WereadBook& book) {
  Json body = Json::object();
  body["faker_id"] = book.book_id;
  body["gather_content"] = true;
  body["max_page"] = 1;
  body["mp_id"] = book.book_id;
  body["mp_name"] = book.title;
  QM_CHECK(post<CollectData>("/weread/collect", body));
  return {};
}

Result<std::vector<WereadBook>> WempClient::bookshelf() {
  QM_TRY(auto shelf, post<BookshelfData>("/weread/bookshelf", Json::object()));
  std::vector<WereadBook> accounts;
  for (auto& book : shelf.books)
    if (book.book_id.starts_with("MP_WXS_")) accounts.push_back(std::move(book));
  return accounts;
}

Result<bool> WempClient::auth_status() {
  QM_TRY(auto data, get_json("/weread"));
  auto configured = data.is_object() ? data.find("configured") : data.end();
  return data.is_object() && configured != data.end() && configured->is_boolean() && configured->get<bool>();
}

Result<WempQr> WempClient::qr_start(int64_t now_seconds) {
  QM_TRY(auto data, get<QrCodeData>("/weread/qr/code"));
  if (!data.code || data.code->empty()) return unexpected(Error::wemp("二维码生成失败，请稍后重试"));
  const std::string& code = *data.code;
  std::string image;
  if (auto at = code.find("static/"); at != std::string::npos) {
    image = code.substr(at);
  } else {
    size_t first = code.find_first_not_of('/');
    image = first == std::string::npos ? "" : code.substr(first);
  }
  return WempQr{fmt::format("{}/{}?t={}", base_url_, image, now_seconds), ""};
}

Result<WempQrStatus> WempClient::qr_status() {
  QM_TRY(auto data, get<QrStatusData>("/weread/qr/status"));
  if (data.login_status) (void)get_json("/weread/qr/over");
  return WempQrStatus{data.login_status, data.msg};
}

}  // namespace tidewell_core::wemp
