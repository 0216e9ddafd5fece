// The self-hosted source services: the gathering service's commands, both deployments, the X login and the
// container engine queries. Docker and network work blocks: these bodies run on the task pool.
#include <fmt/format.h>

#include <chrono>
#include <future>

#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/docker/deploy.hpp"
#include "core/feed/proxy_setting.hpp"
#include "core/text/unicode.hpp"
#include "platform/http/client.hpp"
#include "platform/text/encoding.hpp"
#include "platform/url/form.hpp"

namespace tidewell_app_lib {
namespace {

// A TCP port as the page sends it: an integer within 16 bits, or the call is refused.
struct Port {
  uint16_t value = 0;
};

}  // namespace
}  // namespace tidewell_app_lib

template <>
struct platform::json::Decode<tidewell_app_lib::Port> {
  static Expected<tidewell_app_lib::Port, std::string> from(const Json& v) {
    auto number = Decode<int64_t>::from(v);
    if (!number) return platform::unexpected(std::string(number.error()));
    if (*number < 0 || *number > 65535)
      return platform::unexpected(fmt::format("invalid value: integer `{}`, expected u16", *number));
    return tidewell_app_lib::Port{static_cast<uint16_t>(*number)};
  }
};

namespace tidewell_app_lib {

namespace wemp = tidewell_core::wemp;

using tidewell_core::Result;
using Text = platform::Expected<std::string, std::string>;

namespace {

// The public account whose timeline the login check asks the bridge for.
constexpr const char* kProbeAccount = "X";

docker::Pause pause_of(const AppState& app) {
  return app.service_pause ? app.service_pause : docker::Pause(docker::sleep_for);
}

int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The stored proxy, unsealed: a password in it must reach the container as the password. One that cannot be
// unsealed counts as no proxy.
std::optional<std::string> container_proxy(const AppState& app) {
  auto proxy = tidewell_core::feed::stored_proxy_url(app.store);
  if (!proxy || !*proxy) return std::nullopt;
  return docker::containerize_proxy_url(std::string(tidewell_core::text::trim(**proxy)));
}

Turns& gathering_line(AppState& app) { return app.wemp.turns; }

// Runs `body` with the client for `base`; the caller's turn covers the whole call.
template <class F>
auto with_client(AppState& app, const std::string& base, F body) {
  return body(wemp_client(app, base));
}

}  // namespace

wemp::WempClient& wemp_client(AppState& app, const std::string& base) {
  auto& slot = app.wemp.client;
  if (!slot || slot->first != base) {
    wemp::WempClient client(base);
    if (app.service_pause) client.set_pause(app.service_pause);
    slot.emplace(base, std::move(client));
  }
  return slot->second;
}

void register_wemp_commands(CommandTable& commands) {
  commands.add_in_turn("wemp_mp_by_article", {"base", "url"}, gathering_line,
                       [](AppState& app, std::string base, std::string url) {
                         return with_client(app, base, [&](wemp::WempClient& c) { return c.mp_by_article(url); });
                       });
  commands.add_in_turn("wemp_add", {"base", "mp"}, gathering_line,
                       [](AppState& app, std::string base, wemp::MpFromArticle mp) {
                         return with_client(app, base, [&](wemp::WempClient& c) -> Result<std::string> {
                           QM_TRY(auto id, c.add_mp(mp));
                           (void)c.ensure_gather_task();  // the next add checks again
                           return id;
                         });
                       });
  commands.add_in_turn("wemp_collect", {"base", "book"}, gathering_line,
                       [](AppState& app, std::string base, wemp::WereadBook book) {
                         return with_client(app, base, [&](wemp::WempClient& c) -> Result<std::string> {
                           QM_CHECK(c.collect_book(book));
                           (void)c.ensure_gather_task();
                           return book.book_id;
                         });
                       });
  commands.add_in_turn("wemp_bookshelf", {"base"}, gathering_line, [](AppState& app, std::string base) {
    return with_client(app, base, [&](wemp::WempClient& c) { return c.bookshelf(); });
  });
  commands.add_in_turn("wemp_auth_status", {"base"}, gathering_line, [](AppState& app, std::string base) {
    return with_client(app, base, [&](wemp::WempClient& c) { return c.auth_status(); });
  });
  commands.add_in_turn("wemp_qr_start", {"base"}, gathering_line, [](AppState& app, std::string base) {
    return with_client(app, base, [&](wemp::WempClient& c) { return c.qr_start(now_seconds()); });
  });
  commands.add_in_turn("wemp_qr_status", {"base"}, gathering_line, [](AppState& app, std::string base) {
    return with_client(app, base, [&](wemp::WempClient& c) { return c.qr_status(); });
  });

  commands.add("service_base_url", {"name", "containerPort", "fallbackPort"},
               [](std::string name, Port container_port, Port fallback_port) {
                 auto port = docker::container_host_port(name, container_port.value);
                 return wemp::local_base_url(port.value_or(fallback_port.value));
               });

  commands.add("deploy_wemp", {}, [](AppState& app) -> Text {
    auto step = docker::port_step(docker::kWempContainer, docker::kWempPort, docker::kWempPort);
    QM_TRY(auto text, docker::gathering_run(step.port, pause_of(app)));
    text += docker::port_note(app.store, step, docker::kWempPort);
    // The gathering task is made in a turn of the line like any gathering command; the deployment has held
    // its own thread all along, so it waits for that turn here.
    std::promise<void> made;
    std::future<void> made_it = made.get_future();
    app.wemp.turns.post([&app, &made, base = wemp::local_base_url(step.port)] {
      try {
        (void)wemp_client(app, base).ensure_gather_task();
      } catch (...) {
      }
      made.set_value();
    });
    made_it.wait();
    docker::cleanup_image_residue(docker::kWempImage);
    return text;
  });

  commands.add("deploy_rssbridge", {}, [](AppState& app) -> Text {
    auto ids = std::async(std::launch::async, docker::fetch_twitter_query_ids);
    auto address = std::async(std::launch::async, docker::resolve_api_x_ip);
    docker::BridgeInputs in;
    in.ids = ids.get();
    in.address = address.get();
    auto step = docker::port_step(docker::kBridgeContainer, 80, docker::kBridgePort);
    in.port = step.port;
    in.proxy = container_proxy(app);
    if (auto login = app.store.x_auth(); login && *login) in.login = **login;
    QM_TRY(auto text, docker::bridge_run(in, pause_of(app)));
    return text + docker::port_note(app.store, step, docker::kBridgePort);
  });

  commands.add("get_x_auth", {}, [](AppState& app) -> Result<bool> {
    QM_TRY(auto login, app.store.x_auth());
    return login.has_value();
  });

  commands.add("set_x_auth", {"authToken", "ct0"}, [](AppState& app, std::string token, std::string ct0) -> Text {
    std::string t(tidewell_core::text::trim(token)), c(tidewell_core::text::trim(ct0));
    if (t.empty() != c.empty())
      return platform::unexpected(std::string("auth_token 和 ct0 要成对填写（或都留空以清除）"));
    std::optional<docker::XLogin> login;
    if (!t.empty()) login = docker::XLogin(t, c);
    if (auto stored = app.store.set_x_auth(login); !stored)
      return platform::unexpected(tidewell_core::to_err(stored.error()));
    auto running = docker::run({"inspect", "-f", "{{.State.Running}}", docker::kBridgeContainer});
    bool is_running =
        running && running->success() && tidewell_core::text::trim(std::string_view(running->out)) == "true";
    if (!is_running) return std::string(login ? "登录态已保存，下次点「一键部署」时生效" : "已清除登录态");
    QM_CHECK(docker::hot_update_twitter_client(docker::fetch_twitter_query_ids(), container_proxy(app), login));
    return std::string(login ? "登录态已保存并热更新到服务，现在刷新订阅源即可生效"
                             : "已清除登录态并热更新到服务（回到访客模式）");
  });

  commands.add("test_x_auth", {}, [](AppState& app) -> Text {
    auto port = docker::container_host_port(docker::kBridgeContainer, 80);
    if (!port) return platform::unexpected(std::string("RSS-Bridge 服务未在运行，请先一键部署"));
    auto login = app.store.x_auth();
    if (!login) return platform::unexpected(tidewell_core::to_err(login.error()));
    if (!*login) return platform::unexpected(std::string("还没有配置 X 登录态，请先填写 auth_token 和 ct0"));
    platform::http::ClientOptions options;
    options.proxy = std::nullopt;
    options.user_agent = "";  // the probe sends no header of its own
    platform::http::Client client(std::move(options));
    platform::http::Request request;
    request.url = wemp::local_base_url(*port) + "/?action=display&bridge=TwitterBridge&context=By+username&u=" +
                  platform::url::form_encode(kProbeAccount) +
                  "&norep=on&noretweet=on&format=Atom&_t=" + std::to_string(now_seconds());
    request.total_timeout = std::chrono::seconds(25);
    auto response = client.exchange(request);
    // A bridge that answered but whose body could not be read is told by the failure's text alone.
    if (!response && response.error().in_body) return platform::unexpected(std::move(response.error().text));
    if (!response) return platform::unexpected("请求本机服务失败：" + response.error().text);
    const std::string& body = response->body;
    if (body.find("<entry") != std::string::npos) return std::string("登录态有效，受保护账号也能拉了");
    if (body.find("登录态下仍取不到") != std::string::npos)
      return platform::unexpected(std::string("Cookie 无效或已过期，请重新从浏览器复制 auth_token/ct0"));
    if (body.find("没有向未登录") != std::string::npos)
      return platform::unexpected(
          std::string("登录态没有生效（服务仍是访客模式）：请重新保存登录态，或点一次「一键部署」"));
    std::string valid = platform::text::to_valid_utf8(body);
    return platform::unexpected("服务返回了未预期的内容：" + std::string(tidewell_core::text::take_chars(valid, 200)));
  });

  commands.add("docker_version", {}, [] { return docker::daemon_version(); });
  // The engine is a system service here: nothing to start. When the daemon does not answer, the client is
  // still asked for its own version; what it says plays no part in the answer.
  commands.add("docker_autostart", {}, [] {
    auto version = docker::daemon_version();
    if (!version) (void)docker::run({"--version"});
    return version;
  });
  commands.add("docker_disk_info", {}, [] { return Json(nullptr); });
  commands.add("move_docker_disk", {"targetDir"}, [](const Channel&, std::string) -> Text {
    return platform::unexpected(std::string("仅 Windows 版 Docker Desktop 支持迁移存储位置"));
  });
}

}  // namespace tidewell_app_lib
