#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>

#include "app/docker/deploy.hpp"
#include "core/feed/proxy_setting.hpp"
#include "platform/net/tcp.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/command_test.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/recorded_calls.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::write_file;

namespace docker = tidewell_app_lib::docker;
using tidewell_app_lib::Json;
using tidewell_app_lib::Reply;

// A stand-in `docker` first on PATH and a store, for the deployment and X login commands. The script records
// each call's arguments (separated by \037, one call a line); `port NAME P` prints the file port-NAME when it
// exists, `inspect` answers "true" when the file `running` exists, `cp` keeps a copy of the file and its mode.
class BridgeCommands : public test_support::CommandTest {
 protected:
  void SetUp() override {
    for (const char* name : {"PATH", "TMPDIR", "QUILLMOOR_X_BEARER_TOKEN", "QUILLMOOR_DOH_RESOLVER",
                             "QUILLMOOR_X_OPERATIONS_URL", "QUILLMOOR_DOCKER_MIRROR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::filesystem::create_directories(bin_ / "tmp");
    std::string d = bin_.path().string();
    std::ofstream script(bin_ / "docker");
    script << test_support::record_calls(bin_ / "calls")
           << "case \"$1\" in\n"
              "  port) [ -f '"
           << d << "/port-'\"$2\" ] || exit 1; cat '" << d
           << "/port-'\"$2\"; exit 0 ;;\n"
              "  inspect) [ -f '"
           << d
           << "/running' ] && echo true; exit 0 ;;\n"
              "  info) [ -f '"
           << d << "/info' ] || exit 1; cat '" << d
           << "/info'; exit 0 ;;\n"
              "  cp) cp \"$2\" '"
           << d << "/copied.php'; stat -c %a \"$2\" > '" << d
           << "/copied.mode'; exit 0 ;;\n"
              "esac\nexit 0\n";
    script.close();
    ::chmod((bin_ / "docker").c_str(), 0755);
    setenv("PATH", (d + ":" + saved_[0].second.value_or("")).c_str(), 1);
    setenv("TMPDIR", (bin_ / "tmp").c_str(), 1);
    setenv("QUILLMOOR_X_BEARER_TOKEN", "AAAA%3Dbearer", 1);
    // Nothing answers there: the X API host resolves to no address and no test leaves this machine.
    setenv("QUILLMOOR_DOH_RESOLVER", "http://127.0.0.1:9", 1);
    unsetenv("QUILLMOOR_X_OPERATIONS_URL");
    unsetenv("QUILLMOOR_DOCKER_MIRROR");

    CommandTest::SetUp();
    if (HasFatalFailure()) return;
    app->service_pause = [](std::chrono::milliseconds) {};
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  std::vector<std::string> calls() {
    auto out = test_support::recorded_calls(bin_ / "calls");
    std::filesystem::remove(bin_ / "calls");
    return out;
  }

  std::string feed_url(int64_t id) {
    auto feed = app->store.get_feed(id);
    return feed && *feed ? (*feed)->url : "";
  }

  test_support::TempDir bin_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(BridgeCommands, SetXAuthStoresPairsAndPatchesARunningBridge) {
  // Half pairs are refused and change nothing.
  ASSERT_EQ(call_text("set_x_auth", {{"authToken", " tok "}, {"ct0", " c0 "}}),
            "\"登录态已保存，下次点「一键部署」时生效\"");
  EXPECT_EQ(calls(), (std::vector<std::string>{"inspect -f {{.State.Running}} rss-bridge"}));
  for (auto [token, ct0] : {std::pair("a", " "), std::pair("", "b")}) {
    EXPECT_EQ(call_text("set_x_auth", {{"authToken", token}, {"ct0", ct0}}),
              "error: auth_token 和 ct0 要成对填写（或都留空以清除）");
  }
  EXPECT_TRUE(calls().empty());
  auto stored = app->store.x_auth();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, (std::pair<std::string, std::string>("tok", "c0")));
  EXPECT_EQ(call_text("get_x_auth"), "true");

  // A running bridge gets the new client at once, its cookies quoted for PHP, and its cache dropped.
  write_file(bin_ / "running", "");
  EXPECT_EQ(call_text("set_x_auth", {{"authToken", "it's\\a"}, {"ct0", "c'0\\"}}),
            "\"登录态已保存并热更新到服务，现在刷新订阅源即可生效\"");
  auto seen = calls();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "inspect -f {{.State.Running}} rss-bridge");
  EXPECT_TRUE(std::regex_match(seen[1], std::regex("cp \\S+/tidewell-x-\\w{6}/tidewell-twitter-client\\.php "
                                                   "rss-bridge:/app/lib/TwitterClient\\.php")))
      << seen[1];
  EXPECT_EQ(seen[2], "exec rss-bridge chmod 644 /app/lib/TwitterClient.php");
  EXPECT_EQ(seen[3], "exec rss-bridge sed -i s|https://twitter.com/|https://x.com/|g /app/bridges/TwitterBridge.php");
  EXPECT_EQ(seen[4], "restart rss-bridge");
  EXPECT_EQ(seen[5], "exec rss-bridge sh -c rm -f /app/cache/*.cache");
  std::string php = read_file(bin_ / "copied.php");
  EXPECT_NE(php.find("const X_AUTH_TOKEN = 'it\\'s\\\\a';"), std::string::npos);
  EXPECT_NE(php.find("const X_CT0 = 'c\\'0\\\\';"), std::string::npos);
  EXPECT_NE(php.find("const PROXY = '';"), std::string::npos);
  EXPECT_EQ(php.find("%%"), std::string::npos);
  // The cookies' file is owner-only on this side (the container makes its copy readable); its private folder
  // is gone.
  EXPECT_EQ(read_file(bin_ / "copied.mode"), "600\n");
  EXPECT_TRUE(std::filesystem::is_empty(bin_ / "tmp"));

  // Clearing while the bridge runs puts it back in guest mode, with the proxy pointed at the host alias.
  ASSERT_TRUE(app->store.set_setting("proxy_url", "http://127.0.0.1:7890"));
  EXPECT_EQ(call_text("set_x_auth", {{"authToken", " "}, {"ct0", ""}}),
            "\"已清除登录态并热更新到服务（回到访客模式）\"");
  EXPECT_EQ(calls().size(), 6u);
  php = read_file(bin_ / "copied.php");
  EXPECT_NE(php.find("const X_AUTH_TOKEN = '';"), std::string::npos);
  EXPECT_NE(php.find("const PROXY = 'http://host.docker.internal:7890';"), std::string::npos);
  EXPECT_EQ(call_text("get_x_auth"), "false");

  // A failed patch fails the command; the login stays stored and nothing is left in the temporary folder.
  unsetenv("QUILLMOOR_X_BEARER_TOKEN");
  std::string failed = call_text("set_x_auth", {{"authToken", "t2"}, {"ct0", "c2"}});
  EXPECT_NE(failed.find("error: 未设置 QUILLMOOR_X_BEARER_TOKEN"), std::string::npos) << failed;
  EXPECT_EQ(call_text("get_x_auth"), "true");
  EXPECT_TRUE(std::filesystem::is_empty(bin_ / "tmp"));
  // The cookies reach no database file.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(read_file(entry.path()).find("it's\\a"), std::string::npos) << entry.path();
}

TEST_F(BridgeCommands, TheBridgeGetsTheProxyUnsealed) {
  test_support::TempDir elsewhere;
  auto foreign = platform::secrets::file_sealer(elsewhere / "key")->seal("http://u:old@127.0.0.1:7890");
  ASSERT_TRUE(foreign);
  struct Case {
    const char* what;
    std::function<void()> store;
    std::string line;
  } cases[] = {
      {"a password, sealed in the settings",
       [&] { ASSERT_TRUE(tidewell_core::feed::store_proxy_url(app->store, "http://u:pw@127.0.0.1:7890")); },
       "const PROXY = 'http://u:pw@host.docker.internal:7890';"},
      {"sealed on another desktop: no proxy", [&] { ASSERT_TRUE(app->store.set_setting("proxy_url", *foreign)); },
       "const PROXY = '';"},
  };
  write_file(bin_ / "running", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.store();
    ASSERT_EQ(call_text("set_x_auth", {{"authToken", "tok"}, {"ct0", "c0"}}),
              "\"登录态已保存并热更新到服务，现在刷新订阅源即可生效\"");
    calls();
    std::string php = read_file(bin_ / "copied.php");
    EXPECT_NE(php.find(c.line), std::string::npos) << php.substr(0, php.find("X_AUTH_TOKEN"));
    EXPECT_EQ(php.find(std::string(platform::secrets::sealed_prefix)), std::string::npos);
  }
}

TEST_F(BridgeCommands, TestXAuthProbesTheBridgeAndReadsItsAnswer) {
  // Without a bridge the bridge error comes first, login or not.
  EXPECT_EQ(call_text("test_x_auth"), "error: RSS-Bridge 服务未在运行，请先一键部署");

  std::mutex lock;
  std::string body, target;
  std::optional<std::string> agent;
  test_support::HttpServer bridge([&](const test_support::HttpRequest& request) {
    std::lock_guard hold(lock);
    target = request.target;
    agent = request.header("user-agent");
    test_support::HttpResponse response;
    response.status = 500;  // the status decides nothing
    response.body = body;
    if (body == "cut short") {
      response.body = std::string(1000, 'x');
      response.truncate_at = 7;
    }
    return response;
  });
  write_file(bin_ / "port-rss-bridge",
             "0.0.0.0:" + std::to_string(bridge.port()) + "\n[::]:" + std::to_string(bridge.port()) + "\n");
  EXPECT_EQ(call_text("test_x_auth"), "error: 还没有配置 X 登录态，请先填写 auth_token 和 ct0");
  EXPECT_EQ(bridge.requests(), 0);
  ASSERT_TRUE(app->store.set_x_auth(std::pair<std::string, std::string>("tok", "c0")));

  std::string long_body;
  for (int i = 0; i < 30; ++i) long_body += "错误内容abcdef";  // 300 characters
  // An entry wins over the failure texts; they are looked for only in an answer without one.
  const std::pair<std::string, std::string> cases[] = {
      {"<feed><entry><title>hi</title></entry></feed>", "\"登录态有效，受保护账号也能拉了\""},
      {"<feed><entry><title>登录态下仍取不到该时间线</title></entry></feed>", "\"登录态有效，受保护账号也能拉了\""},
      {"<html><body>登录态下仍取不到该账号时间线 没有向未登录</body></html>",
       "error: Cookie 无效或已过期，请重新从浏览器复制 auth_token/ct0"},
      {"<html><body>X 没有向未登录访问提供该账号的时间线</body></html>",
       "error: 登录态没有生效（服务仍是访客模式）：请重新保存登录态，或点一次「一键部署」"},
      {long_body, "error: 服务返回了未预期的内容：" + long_body.substr(0, long_body.size() * 2 / 3)},
      // An answer whose body cannot be read is told by the failure's own text.
      {"cut short", "error: transfer closed with 993 bytes remaining to read"},
  };
  for (const auto& [answer, expected] : cases) {
    {
      std::lock_guard hold(lock);
      body = answer;
    }
    EXPECT_EQ(call_text("test_x_auth"), expected);
  }
  std::lock_guard hold(lock);
  EXPECT_TRUE(std::regex_match(target, std::regex("/\\?action=display&bridge=TwitterBridge&context=By\\+username&u=X"
                                                  "&norep=on&noretweet=on&format=Atom&_t=[1-9][0-9]+")))
      << target;
  EXPECT_EQ(agent, std::nullopt);
}

TEST_F(BridgeCommands, DeploymentsMoveFeedsOfTheEarlierPort) {
  auto& store = app->store;
  struct Feed {
    const char* url;
    const char* after;
  } feeds[] = {
      {"http://localhost:39999/rss/MP_1", "http://localhost:{}/rss/MP_1"},
      {"http://127.0.0.1:39999/feed", "http://127.0.0.1:{}/feed"},
      {"http://localhost:399990/rss/x", "http://localhost:399990/rss/x"},
      {"http://example.com:39999/rss", "http://example.com:39999/rss"},
  };
  std::vector<int64_t> ids;
  for (const auto& feed : feeds) {
    auto added = store.add_feed_to_folder(feed.url, std::nullopt);
    ASSERT_TRUE(added);
    ids.push_back(added->id);
  }
  write_file(bin_ / "port-we-mp-rss", "0.0.0.0:39999\n");
  std::string reply = call_text("deploy_wemp");
  auto seen = calls();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], "port we-mp-rss 8001");
  EXPECT_EQ(seen[1], "rm -f we-mp-rss");
  EXPECT_EQ(seen[2], "image inspect rachelos/we-mp-rss:latest");
  std::smatch port;
  ASSERT_TRUE(std::regex_match(seen[3], port, std::regex("run -d --name we-mp-rss -p 127\\.0\\.0\\.1:(\\d+):8001 .*")))
      << seen[3];
  EXPECT_EQ(reply, "\"容器已启动，服务正在初始化（约半分钟），请稍候再点「获取二维码」；端口 39999 不可用，改用 " +
                       port[1].str() + " 并迁移了 2 个旧订阅\"");
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string after = feeds[i].after;
    if (auto at = after.find("{}"); at != std::string::npos) after.replace(at, 2, port[1].str());
    EXPECT_EQ(feed_url(ids[i]), after);
  }
  // The gathering client now belongs to the new address.
  ASSERT_TRUE(app->wemp.client);
  EXPECT_EQ(app->wemp.client->first, "http://localhost:" + port[1].str());
  EXPECT_EQ(call_text("service_base_url", {{"name", "we-mp-rss"}, {"containerPort", 8001}, {"fallbackPort", 8001}}),
            "\"http://localhost:39999\"");
  EXPECT_EQ(call_text("service_base_url", {{"name", "rss-bridge"}, {"containerPort", 80}, {"fallbackPort", 3000}}),
            "\"http://localhost:3000\"");
  // A port outside 16 bits is no port: the call is refused, not bent into range.
  EXPECT_EQ(call_text("service_base_url", {{"name", "rss-bridge"}, {"containerPort", 80}, {"fallbackPort", 70000}}),
            "error: invalid args `fallbackPort` for command `service_base_url`: invalid value: integer `70000`, "
            "expected u16");
  calls();

  // The bridge follows the same way, and tells of its proxy and login.
  write_file(bin_ / "port-rss-bridge", "0.0.0.0:39998\n");
  for (auto& id : ids) ASSERT_TRUE(store.remove_feed(id));
  auto bridged = store.add_feed_to_folder("http://localhost:39998/?action=display&bridge=TwitterBridge", std::nullopt);
  ASSERT_TRUE(bridged);
  ASSERT_TRUE(store.set_setting("proxy_url", "socks5://localhost:1080"));
  ASSERT_TRUE(store.set_x_auth(std::pair<std::string, std::string>("tok", "c0")));
  reply = call_text("deploy_rssbridge");
  seen = calls();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], "port rss-bridge 80");
  EXPECT_EQ(seen[1], "rm -f rss-bridge");
  ASSERT_TRUE(std::regex_match(
      seen[3], port,
      std::regex("run -d --name rss-bridge -p 127\\.0\\.0\\.1:(\\d+):80 --restart unless-stopped --add-host "
                 "host\\.docker\\.internal:host-gateway -v rss-bridge-config:/config rssbridge/rss-bridge:latest")))
      << seen[3];
  EXPECT_EQ(reply,
            "\"部署成功，实例已在本机就绪，X 请求走你的本机代理，已带 X 登录态（服务还在初始化，请稍候再订阅）"
            "；X 接口补丁已应用；端口 39998 不可用，改用 " +
                port[1].str() + " 并迁移了 1 个旧订阅\"");
  EXPECT_EQ(feed_url(bridged->id), "http://localhost:" + port[1].str() + "/?action=display&bridge=TwitterBridge");
  std::string php = read_file(bin_ / "copied.php");
  EXPECT_NE(php.find("const PROXY = 'socks5://host.docker.internal:1080';"), std::string::npos);
  EXPECT_NE(php.find("const X_CT0 = 'c0';"), std::string::npos);

  // Feeds that cannot be moved count as none moved.
  ASSERT_TRUE(store.add_feed_to_folder("http://localhost:39997/?action=display", std::nullopt));
  ASSERT_TRUE(app->store.read<void>([](platform::sql::Connection& c) -> platform::sql::Result<void> {
    QM_CHECK(c.execute("CREATE TRIGGER keep BEFORE UPDATE ON feeds BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    return {};
  }));
  write_file(bin_ / "port-rss-bridge", "0.0.0.0:39997\n");
  reply = call_text("deploy_rssbridge");
  EXPECT_TRUE(reply.ends_with("；端口 39997 不可用，改用 " + port[1].str() + " 并迁移了 0 个旧订阅\"")) << reply;
}

TEST_F(BridgeCommands, BridgeRunPinsTheXApiHostOnlyWithoutAProxy) {
  const std::string head =
      "run -d --name rss-bridge -p 127.0.0.1:3000:80 --restart unless-stopped --add-host "
      "host.docker.internal:host-gateway ";
  const std::string tail = "-v rss-bridge-config:/config rssbridge/rss-bridge:latest";
  struct Case {
    std::optional<std::string> proxy, address;
    std::string args;
  } cases[] = {
      {std::nullopt, "104.244.42.2", head + "--add-host api.x.com:104.244.42.2 " + tail},
      {"http://host.docker.internal:7890", "104.244.42.2", head + tail},
      {std::nullopt, std::nullopt, head + tail},
  };
  for (const auto& c : cases) {
    docker::BridgeInputs in;
    in.proxy = c.proxy;
    in.address = c.address;
    in.port = 3000;
    auto text = docker::bridge_run(in, [](std::chrono::milliseconds) {});
    ASSERT_TRUE(text) << text.error();
    auto seen = calls();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1], c.args);
  }
  // Without a bearer token the patch fails by name and the deployment still succeeds.
  unsetenv("QUILLMOOR_X_BEARER_TOKEN");
  docker::BridgeInputs in;
  auto text = docker::bridge_run(in, [](std::chrono::milliseconds) {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(
      text->starts_with("部署成功，实例已在本机就绪（服务还在初始化，请稍候再订阅）；X 接口补丁应用失败（未设置 "
                        "QUILLMOOR_X_BEARER_TOKEN"))
      << *text;
  EXPECT_TRUE(text->ends_with("），可重新点「一键部署」重试")) << *text;
}

TEST_F(BridgeCommands, EngineQueriesAnswerNullWhenTheDaemonIsDown) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "null"}, {"  27.1.1 \n", "\"27.1.1\""}, {"\n", "\"\""}};
  for (const auto& [printed, expected] : cases) {
    std::filesystem::remove(bin_ / "info");
    if (printed) write_file(bin_ / "info", *printed);
    EXPECT_EQ(call_text("docker_version"), expected);
    EXPECT_EQ(call_text("docker_autostart"), expected);
    // Without a daemon, starting asks the client for its own version as well, and answers null all the same.
    std::vector<std::string> want(2, "info --format {{.ServerVersion}}");
    if (!printed) want.push_back("--version");
    EXPECT_EQ(calls(), want);
  }
  EXPECT_EQ(call_text("docker_disk_info"), "null");
  EXPECT_EQ(call_text("move_docker_disk", {{"targetDir", (dir / "disk").string()}, {"channel", 1}}),
            "error: 仅 Windows 版 Docker Desktop 支持迁移存储位置");
  EXPECT_FALSE(std::filesystem::exists(dir / "disk"));
  EXPECT_TRUE(calls().empty());
}

// Stands in for the bridge around the client: its cache, its exception and the transport, which records what
// would be sent and answers as X would. curl's option names are defined when this PHP lacks the extension.
const char* const kPhpDriver = R"PHP(<?php
foreach (['CURLOPT_POST' => 47, 'CURLOPT_POSTFIELDS' => 10015, 'CURLOPT_PROXY' => 10004,
          'CURLOPT_FOLLOWLOCATION' => 52] as $name => $value) {
    if (!defined($name)) define($name, $value);
}
interface CacheInterface { public function get($key, $default = null); public function set($key, $value); }
class HttpException extends Exception {}
class MemoryCache implements CacheInterface {
    private $items = [];
    public function get($key, $default = null) { return $this->items[$key] ?? $default; }
    public function set($key, $value) { $this->items[$key] = $value; }
}
$sent = [];
function getContents($url, array $headerLines, array $curlOptions) {
    global $sent;
    $path = parse_url($url, PHP_URL_PATH);
    $sent[] = ['path' => $path, 'post' => !empty($curlOptions[CURLOPT_POST]), 'headers' => $headerLines,
               'follows' => $curlOptions[CURLOPT_FOLLOWLOCATION] ?? true];
    if ($path === '/1.1/guest/activate.json') return '{"guest_token":"g1"}';
    if (str_ends_with($path, '/UserByScreenName'))
        return '{"data":{"user":{"result":{"rest_id":"42","legacy":{"screen_name":"someone"}}}}}';
    if (str_ends_with($path, '/UserTweets'))
        return '{"data":{"user":{"result":{"timeline_v2":{"timeline":{"instructions":[{"type":"TimelineClearCache"},'
            . '{"type":"TimelineAddEntries","entries":['
            . '{"content":{"entryType":"TimelineTimelineItem","itemContent":{"tweet_results":{"result":{"rest_id":"t1"}}}}},'
            . '{"content":{"entryType":"TimelineTimelineItem","itemContent":{"promotedMetadata":{},'
            . '"tweet_results":{"result":{"rest_id":"ad"}}}}}]}]}}}}}}';
    throw new HttpException('unexpected request', 404);
}
require $argv[1];
$result = (new TwitterClient(new MemoryCache()))->fetchUserTweets('someone');
echo json_encode(['sent' => $sent, 'user' => $result->user_info->legacy->screen_name,
    'tweets' => array_map(fn($t) => $t->rest_id, $result->tweets)]);
)PHP";

bool on_path(const std::string& path, const char* program) {
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

TEST_F(BridgeCommands, FilledClientRunsUnderPhpWithTheCookiesIntact) {
  if (!on_path(saved_[0].second.value_or(""), "php"))
    GTEST_SKIP() << "php-cli is not installed (scripts/test installs it)";
  write_file(bin_ / "driver.php", kPhpDriver);
  write_file(bin_ / "running", "");
  // Runs the client the bridge was last given; answers what it sent and read.
  auto run_client = [&]() -> Json {
    std::string command = "php -d display_errors=stderr -d error_reporting=-1 '" + (bin_ / "driver.php").string() +
                          "' '" + (bin_ / "copied.php").string() + "' >'" + (bin_ / "out").string() + "' 2>'" +
                          (bin_ / "err").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(bin_ / "err");
    EXPECT_EQ(read_file(bin_ / "err"), "");
    auto out = Json::parse(read_file(bin_ / "out"), nullptr, false);
    std::filesystem::remove(bin_ / "out");
    std::filesystem::remove(bin_ / "err");
    EXPECT_FALSE(out.is_discarded());
    return out;
  };
  const std::string token = "it's\\a", ct0 = "c'0\\";
  const std::string bearer = "authorization: Bearer AAAA%3Dbearer";

  ASSERT_EQ(call_text("set_x_auth", {{"authToken", token}, {"ct0", ct0}}),
            "\"登录态已保存并热更新到服务，现在刷新订阅源即可生效\"");
  Json login = run_client();
  const Json login_headers = {bearer, "cookie: auth_token=" + token + "; ct0=" + ct0, "x-csrf-token: " + ct0};
  ASSERT_EQ(login["sent"].size(), 2u) << login.dump();
  for (const auto& request : login["sent"]) {
    EXPECT_EQ(request["headers"], login_headers);
    EXPECT_EQ(request["post"], false);
    EXPECT_EQ(request["follows"], false) << "a redirect would carry the login to another host";
  }
  EXPECT_EQ(login["sent"][0]["path"], "/graphql/KybxDj9RrADIITXlGG8kpw/UserByScreenName");
  EXPECT_EQ(login["sent"][1]["path"], "/graphql/jeAA-59Y9FL7FmjgBNIVPw/UserTweets");
  EXPECT_EQ(login["user"], "someone");
  EXPECT_EQ(login["tweets"], Json::array({"t1"}));

  // The cookies reach no argument, database file or leftover file; only the container's copy holds them,
  // raw or quoted for PHP.
  auto holds_cookie = [&](const std::filesystem::path& path) {
    std::string text = read_file(path);
    for (const char* needle : {"it's", "it\\'s", "c'0", "c\\'0"})
      if (text.find(needle) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(holds_cookie(bin_ / "copied.php"));
  for (const auto& line : calls()) EXPECT_TRUE(line.find("it's") == line.npos && line.find("c'0") == line.npos) << line;
  for (const auto& root : {dir.path(), bin_.path()})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path() != bin_ / "copied.php") {
        EXPECT_FALSE(holds_cookie(entry.path())) << entry.path();
      }
    }
  EXPECT_TRUE(std::filesystem::is_empty(bin_ / "tmp"));

  // Guest mode: a guest token first, then it rides along instead of the cookies.
  ASSERT_EQ(call_text("set_x_auth", {{"authToken", ""}, {"ct0", ""}}),
            "\"已清除登录态并热更新到服务（回到访客模式）\"");
  Json guest = run_client();
  ASSERT_EQ(guest["sent"].size(), 3u) << guest.dump();
  EXPECT_EQ(guest["sent"][0]["path"], "/1.1/guest/activate.json");
  EXPECT_EQ(guest["sent"][0]["post"], true);
  EXPECT_EQ(guest["sent"][0]["headers"], Json::array({bearer}));
  for (int i : {1, 2}) EXPECT_EQ(guest["sent"][i]["headers"], Json::array({bearer, "x-guest-token: g1"}));
  EXPECT_EQ(guest["tweets"], Json::array({"t1"}));
  EXPECT_FALSE(holds_cookie(bin_ / "copied.php"));
}

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(BridgeCommands, GatheringCommandsTakeTurnsInArrivalOrder) {
  // The first command's login is held while thirty more arrive. They wait without a thread each, and are then
  // served one at a time, in the order they came, each logging in on its own address.
  constexpr int kWaiting = 30;
  std::mutex m;
  std::condition_variable changed;
  int in_flight = 0, most = 0;
  bool held = false, released = false;
  std::vector<std::string> seen;
  test_support::HttpServer server([&](const test_support::HttpRequest& r) {
    std::unique_lock hold(m);
    most = std::max(most, ++in_flight);
    seen.push_back(r.target);
    if (!held) {
      held = true;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    }
    --in_flight;
    test_support::HttpResponse response;
    response.body = r.target.ends_with("/auth/login") ? R"({"code":0,"data":{"access_token":"tok"}})"
                                                      : R"({"code":0,"data":{"configured":true}})";
    return response;
  });
  std::vector<std::promise<Reply>> replies(kWaiting + 1);
  auto start = [&](int i) {
    auto invocation = this->invocation();
    invocation.reply = [&replies, i](Reply r) { replies[i].set_value(std::move(r)); };
    EXPECT_TRUE(
        table.invoke("wemp_auth_status", {{"base", server.url("/c" + std::to_string(i))}}, std::move(invocation)));
  };
  start(0);
  {
    std::unique_lock hold(m);
    changed.wait(hold, [&] { return held; });
  }
  size_t before = thread_count();
  for (int i = 1; i <= kWaiting; ++i) start(i);
  EXPECT_LT(thread_count(), before + 5);
  // A call whose arguments cannot be read is answered at once, not after the line.
  std::promise<Reply> refused;
  auto invocation = this->invocation();
  invocation.reply = [&](Reply r) { refused.set_value(std::move(r)); };
  ASSERT_TRUE(table.invoke("wemp_add", {{"base", server.url("/")}, {"mp", {{"mp_id", "1"}}}}, std::move(invocation)));
  Reply bad = refused.get_future().get();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `mp` for command `wemp_add`")) << bad.error();
  {
    std::lock_guard hold(m);
    released = true;
  }
  changed.notify_all();
  for (auto& reply : replies) {
    Reply r = reply.get_future().get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), "true");
  }
  std::lock_guard hold(m);
  EXPECT_EQ(most, 1);
  ASSERT_EQ(seen.size(), 2u * (kWaiting + 1));
  for (int i = 0; i <= kWaiting; ++i) {
    EXPECT_EQ(seen[2 * i], "/c" + std::to_string(i) + "/api/v1/wx/auth/login");
    EXPECT_EQ(seen[2 * i + 1], "/c" + std::to_string(i) + "/api/v1/wx/weread");
  }
}

TEST(FreeHostPort, TakesTheNextBindablePort) {
  uint16_t taken = 0;
  {
    // A listener on the loopback address keeps the port from being bound on all interfaces.
    test_support::HttpServer holder([](const test_support::HttpRequest&) { return test_support::HttpResponse{}; });
    taken = holder.port();
    uint16_t chosen = docker::free_host_port(taken);
    EXPECT_NE(chosen, taken);
    if (taken + 199 <= 65535) {
      EXPECT_GT(chosen, taken);
      EXPECT_LE(chosen, taken + 199);
      for (uint32_t p = taken + 1u; p < chosen; ++p) EXPECT_FALSE(platform::net::probe_bind_any(p)) << p;
    }
  }
  EXPECT_EQ(docker::free_host_port(taken), taken);
}

}  // namespace
