#include "app/schemes.hpp"

#include <optional>

#include "app/shell.hpp"
#include "platform/tasks/pool.hpp"
#include "platform/url/form.hpp"

namespace tidewell_app_lib {

std::optional<std::string> media_parameter(const std::string& uri) {
  auto query_start = uri.find('?');
  if (query_start == std::string::npos) return std::nullopt;
  std::string query = uri.substr(query_start + 1);
  if (auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
  for (const auto& [name, value] : platform::url::parse_form(query))
    if (name == "u") return value;
  return std::nullopt;
}

void serve_scheme(Shell& shell, const std::string& scheme, const std::string& uri, SchemeResponder respond) {
  (void)shell;
  auto answer = [respond](int status, std::string body) { respond(SchemeResponse{status, {}, std::move(body)}); };
  auto media = media_parameter(uri);
  bool started = platform::tasks::spawn_thread([scheme, media, answer] {
    if ((scheme == "rssimg" || scheme == "rssthumb") && !media) return answer(400, "缺少 u 参数");
    answer(404, "未知的资源协议: " + scheme);
  });
  if (!started) answer(500, "无法启动工作线程");
}

}  // namespace tidewell_app_lib
