#include "app/schemes.hpp"

#include <filesystem>
#include <optional>

#include "app/shell.hpp"
#include "core/ebook/serve.hpp"
#include "core/feed/media_proxy.hpp"
#include "platform/tasks/pool.hpp"
#include "platform/text/ascii.hpp"
#include "platform/url/form.hpp"

namespace tidewell_app_lib {
namespace {

SchemeResponse text_answer(int status, std::string body) { return SchemeResponse{status, {}, std::move(body)}; }

SchemeResponse media_answer(const std::optional<std::string>& media) {
  if (!media) return text_answer(400, "缺少 u 参数");
  auto fetched = tidewell_core::feed::fetch_proxied_media(*media);
  if (!fetched) return text_answer(502, "媒体代理失败: " + fetched.error());
  return SchemeResponse{200,
                        {{"Content-Type", fetched->content_type}, {"Cache-Control", "public, max-age=86400"}},
                        std::move(fetched->bytes)};
}

SchemeResponse thumbnail_answer(const std::optional<std::string>& media,
                                const std::optional<std::filesystem::path>& cache_dir) {
  if (!media) return text_answer(400, "缺少 u 参数");
  if (!cache_dir) return text_answer(500, "无法定位缓存目录");
  auto jpeg = tidewell_core::feed::fetch_thumbnail(*media, *cache_dir);
  if (!jpeg) return text_answer(502, "缩略图失败: " + jpeg.error());
  return SchemeResponse{
      200, {{"Content-Type", "image/jpeg"}, {"Cache-Control", "public, max-age=604800"}}, std::move(*jpeg)};
}

// Every answer, refusals and failures included, so that the interface can read the texts of its failures too.
SchemeResponse for_the_interface(SchemeResponse response) {
  std::erase_if(response.headers, [](const auto& header) {
    return platform::text::ascii_iequals(header.first, "Access-Control-Allow-Origin");
  });
  response.headers.emplace_back("Access-Control-Allow-Origin", kInterfaceOrigin);
  return response;
}

}  // namespace

bool from_interface(const SchemeHeaders& request_headers) {
  for (const auto& [name, value] : request_headers)
    if (platform::text::ascii_iequals(name, "Origin") && value != kInterfaceOrigin) return false;
  return true;
}

std::optional<std::string> media_parameter(const std::string& uri) {
  auto query_start = uri.find('?');
  if (query_start == std::string::npos) return std::nullopt;
  std::string query = uri.substr(query_start + 1);
  for (const auto& [name, value] : platform::url::parse_form(query))
    if (name == "u") return value;
  return std::nullopt;
}

std::optional<std::filesystem::path> books_directory(const Shell& shell) {
  std::filesystem::path data = shell.app_data_dir();
  if (data.empty()) return std::nullopt;
  return data / "ebooks";
}

std::string book_path(const std::string& uri) {
  std::string_view rest = uri;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    rest.remove_prefix(std::min(rest.find('/'), rest.size()));  // the host
  } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    rest.remove_prefix(colon + 1);
  }
  rest = rest.substr(0, rest.find('?'));
  return rest.empty() ? "/" : std::string(rest);
}

void serve_scheme(Shell& shell, const std::string& scheme, const std::string& uri, const SchemeHeaders& request_headers,
                  SchemeResponder give) {
  SchemeResponder respond = [give = std::move(give)](SchemeResponse response) {
    give(for_the_interface(std::move(response)));
  };
  if (!from_interface(request_headers)) return respond(text_answer(403, "仅供本应用的界面使用"));
  auto media = media_parameter(uri);
  std::optional<std::filesystem::path> cache_dir, books;
  std::string path;
  if (scheme == "rssthumb") {
    std::filesystem::path data = shell.app_data_dir();
    if (!data.empty()) cache_dir = data / "thumb_cache";
  }
  if (scheme == "ebook") books = books_directory(shell), path = book_path(uri);
  bool started = platform::tasks::spawn_thread([scheme, media, cache_dir, books, path, respond] {
    if (scheme == "rssimg") return respond(media_answer(media));
    if (scheme == "rssthumb") return respond(thumbnail_answer(media, cache_dir));
    if (scheme == "ebook") {
      auto file = tidewell_core::ebook::serve_ebook_file(books, path);
      return respond(SchemeResponse{file.status, std::move(file.headers), std::move(file.body)});
    }
    respond(text_answer(404, "未知的资源协议: " + scheme));
  });
  if (!started) respond(text_answer(500, "无法启动工作线程"));
}

}  // namespace tidewell_app_lib
