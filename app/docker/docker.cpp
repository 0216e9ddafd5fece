#include "app/docker/docker.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "core/text/unicode.hpp"
#include "platform/net/tcp.hpp"
#include "platform/tasks/pool.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/encoding.hpp"

namespace tidewell_app_lib::docker {

namespace {

std::string decoded_trimmed(const std::string& bytes) {
  return std::string(tidewell_core::text::trim(platform::text::to_valid_utf8(bytes)));
}

std::string mirrored(const std::string& prefix, const std::string& image) { return prefix + "/" + image; }

}  // namespace

void sleep_for(std::chrono::milliseconds duration) { (void)platform::tasks::sleep_for(duration); }

platform::Expected<Outcome, std::string> run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"docker"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::process::Options options;
  // Every call runs until docker itself ends it: a pull on a slow line must not die half-way.
  options.timeout = std::nullopt;
  auto outcome = platform::process::run(argv, options);
  if (!outcome)
    return platform::unexpected(fmt::format("无法执行 docker：{}（{}）", outcome.error(),
                                            "请安装并启动 Docker Engine，确认当前用户可以运行 docker info"));
  return outcome;
}

std::string stderr_of(const Outcome& outcome) {
  std::string err = decoded_trimmed(outcome.err);
  return err.empty() ? decoded_trimmed(outcome.out) : err;
}

std::optional<std::string> mirror_prefix() {
  const char* value = std::getenv("QUILLMOOR_DOCKER_MIRROR");
  if (!value) return std::nullopt;
  std::string prefix(tidewell_core::text::trim(value));
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (prefix.empty()) return std::nullopt;
  return prefix;
}

platform::Expected<void, std::string> ensure_image(const std::string& image) {
  QM_TRY(auto present, run({"image", "inspect", image}));
  if (present.success()) return {};
  if (auto prefix = mirror_prefix()) {
    std::string via = mirrored(*prefix, image);
    QM_TRY(auto pulled, run({"pull", via}));
    if (pulled.success()) {
      QM_TRY(auto tagged, run({"tag", via, image}));
      if (tagged.success()) return {};
    }
  }
  QM_TRY(auto pulled, run({"pull", image}));
  if (pulled.success()) return {};
  return platform::unexpected(fmt::format("拉取镜像 {} 失败：{}", image, stderr_of(pulled)));
}

void cleanup_image_residue(const std::string& image) {
  if (auto prefix = mirror_prefix()) (void)run({"rmi", "--no-prune", mirrored(*prefix, image)});
}

std::optional<std::string> daemon_version() {
  auto outcome = run({"info", "--format", "{{.ServerVersion}}"});
  if (!outcome || !outcome->success()) return std::nullopt;
  return decoded_trimmed(outcome->out);
}

uint16_t free_host_port(uint16_t preferred) {
  if (platform::net::probe_bind_any(preferred)) return preferred;
  if (preferred + 199 <= 65535) {
    for (uint32_t port = preferred + 1u; port <= preferred + 199u; ++port)
      if (platform::net::probe_bind_any(static_cast<uint16_t>(port))) return static_cast<uint16_t>(port);
  }
  if (auto any = platform::net::probe_bind_any(0)) return *any;
  return preferred;
}

bool wait_port_ready(uint16_t port, uint64_t tries, const Pause& pause) {
  for (uint64_t i = 0; i < tries; ++i) {
    if (platform::net::can_connect("127.0.0.1", port, std::chrono::milliseconds(800))) return true;
    pause(std::chrono::seconds(1));
  }
  return false;
}

std::optional<uint16_t> container_host_port(const std::string& container, uint16_t container_port) {
  auto outcome = run({"port", container, std::to_string(container_port)});
  if (!outcome || !outcome->success()) return std::nullopt;
  std::string text = platform::text::to_valid_utf8(outcome->out);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (size_t colon = line.rfind(':'); colon != std::string_view::npos) line = line.substr(colon + 1);
    line = tidewell_core::text::trim(line);
    if (!line.empty() && line[0] == '+') line.remove_prefix(1);
    uint16_t port = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), port);
    if (!line.empty() && ec == std::errc() && ptr == line.data() + line.size()) return port;
    at = end + 1;
  }
  return std::nullopt;
}

std::string containerize_proxy_url(const std::string& url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  size_t host_start = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", host_start);
  if (authority_end == std::string::npos) authority_end = url.size();
  if (size_t at = url.rfind('@', authority_end); at != std::string::npos && at >= host_start) host_start = at + 1;
  size_t host_end = url.find(':', host_start);
  if (host_end == std::string::npos || host_end > authority_end) host_end = authority_end;
  std::string_view host(url.data() + host_start, host_end - host_start);
  // Only a whole host is replaced: 127.0.0.10 and localhost.lan are other machines.
  if (host != "127.0.0.1" && !platform::text::ascii_iequals(host, "localhost")) return url;
  return url.substr(0, host_start) + std::string(kHostAlias) + url.substr(host_end);
}

}  // namespace tidewell_app_lib::docker
