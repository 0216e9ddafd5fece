#include "app/docker/deploy.hpp"

#include <fmt/format.h>

namespace tidewell_app_lib::docker {

PortStep port_step(const std::string& container, uint16_t container_port, uint16_t preferred) {
  PortStep step{container_host_port(container, container_port), preferred};
  (void)run({"rm", "-f", container});
  step.port = free_host_port(preferred);
  return step;
}

platform::Expected<std::string, std::string> gathering_run(uint16_t port, const Pause& pause) {
  QM_CHECK(ensure_image(kWempImage));
  QM_TRY(auto started, run({"run", "-d", "--name", kWempContainer, "-p", fmt::format("127.0.0.1:{}:8001", port),
                            "--restart", "unless-stopped", "-e", "GATHER.MODEL=weread_mp", "-e", "GATHER.CONTENT=True",
                            "-v", "we-mp-rss-data:/app/data", kWempImage}));
  if (!started.success()) return platform::unexpected(fmt::format("容器启动失败：{}", stderr_of(started)));
  if (wait_port_ready(port, 60, pause)) return std::string("部署成功，服务已在本机就绪");
  return std::string("容器已启动，服务正在初始化（约半分钟），请稍候再点「获取二维码」");
}

platform::Expected<std::string, std::string> bridge_run(const BridgeInputs& in, const Pause& pause) {
  QM_CHECK(ensure_image(kBridgeImage));
  std::vector<std::string> args{"run",        "-d",
                                "--name",     kBridgeContainer,
                                "-p",         fmt::format("127.0.0.1:{}:80", in.port),
                                "--restart",  "unless-stopped",
                                "--add-host", std::string(kHostAlias) + ":host-gateway"};
  // Without a proxy the container resolves the X API host by the address that answered from here.
  if (!in.proxy && in.address) {
    args.push_back("--add-host");
    args.push_back(fmt::format("{}:{}", kXApiHost, *in.address));
  }
  for (const char* tail : {"-v", "rss-bridge-config:/config", kBridgeImage}) args.push_back(tail);
  QM_TRY(auto started, run(args));
  if (!started.success()) return platform::unexpected(fmt::format("容器启动失败：{}", stderr_of(started)));
  auto patched = patch_twitter_client(in.ids, in.proxy, in.login);
  bool ready = wait_port_ready(in.port, 60, pause);
  std::string text = "部署成功，实例已在本机就绪";
  if (in.proxy) text += "，X 请求走你的本机代理";
  if (in.login) text += "，已带 X 登录态";
  if (!ready) text += "（服务还在初始化，请稍候再订阅）";
  text += patched ? std::string("；X 接口补丁已应用")
                  : fmt::format("；X 接口补丁应用失败（{}），可重新点「一键部署」重试", patched.error());
  cleanup_image_residue(kBridgeImage);
  return text;
}

std::string port_note(const tidewell_core::store::Store& store, const PortStep& step, uint16_t preferred) {
  if (!step.published) {
    return step.port == preferred ? std::string() : fmt::format("；{} 端口被系统保留，已改用 {}", preferred, step.port);
  }
  if (*step.published == step.port) return {};
  // A move that fails counts as none moved.
  auto moved = store.rewrite_feed_url_port(*step.published, step.port);
  return fmt::format("；端口 {} 不可用，改用 {} 并迁移了 {} 个旧订阅", *step.published, step.port, moved.value_or(0));
}

}  // namespace tidewell_app_lib::docker
