/*
 * Prepares what a provider call needs and words what goes wrong with it. A stored configuration is
 * checked and completed by normalized, and openai_endpoint turns a typed base into the URL of one
 * operation. The error builders give failed calls a readable text under the caller's label, with
 * the key masked in quoted bodies.
 */
#include "core/ai/config.hpp"

#include <fmt/format.h>

#include "core/ai/prompt_text.hpp"
#include "core/text/unicode.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::ai {

Result<AiConfig> AiConfig::normalized() const {
  auto kind = parse_provider_kind(provider);
  if (!kind) return platform::unexpected(Error::ai("未知协议: " + provider));
  // Only the OpenAiChat kind may go without a key; for the others a key of nothing but spaces
  // counts as missing.
  if (*kind != ProviderKind::OpenAiChat && text::trim(api_key).empty())
    return platform::unexpected(Error::ai("缺少 API key"));
  AiConfig out = *this;
  std::string base(text::trim(base_url));
  // The default is chosen before the slashes are stripped, so a base of "///" gets no default,
  // ends up empty and is refused below.
  if (base.empty()) base = default_base_url(*kind);
  while (!base.empty() && base.back() == '/') base.pop_back();
  out.base_url = base;
  std::string m(text::trim(model));
  if (m.empty()) m = default_model(*kind);
  out.model = m;
  if (out.base_url.empty() || out.model.empty()) return platform::unexpected(Error::ai("base_url 与 model 必填"));
  return out;
}

std::string openai_endpoint(std::string_view base_url, std::string_view path) {
  std::string base(text::trim(base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto url = platform::url::Url::parse(base);
  // Without a host there are no URL parts to work on, so the path is simply appended.
  if (!url || !url->has_host()) return base + "/" + std::string(path);
  std::string pathname = url->pathname();
  std::string search = url->search(), hash = url->hash();
  const std::string& href = url->href();
  // What remains of the URL in front of its path. A base path "/v1/models" with the query "?a=1"
  // and the operation "chat/completions" becomes "/v1/chat/completions?a=1": the query is taken
  // off here and put back behind the new path.
  std::string prefix = href.substr(0, href.size() - pathname.size() - search.size() - hash.size());
  while (!pathname.empty() && pathname.back() == '/') pathname.pop_back();
  for (std::string_view suffix : {"/chat/completions", "/responses", "/models", "/audio/speech"}) {
    if (pathname.size() >= suffix.size() &&
        pathname.compare(pathname.size() - suffix.size(), suffix.size(), suffix) == 0) {
      pathname.resize(pathname.size() - suffix.size());
      // At most one known suffix is removed.
      break;
    }
  }
  std::string joined = prefix + pathname + "/" + std::string(path) + search + hash;
  auto reparsed = platform::url::Url::parse(joined);
  return reparsed ? reparsed->href() : joined;
}

Error ai_error(std::string_view label, const platform::http::Failure& failure) {
  using Kind = platform::http::Failure::Kind;
  if (failure.kind == Kind::timeout) return Error::ai(fmt::format("{} 请求超时，请检查网络或换用更近的端点", label));
  if (failure.kind == Kind::connect) return Error::ai(fmt::format("{} 连接失败，请检查 base_url 与网络", label));
  return ai_error(label, failure.text);
}

Error ai_error(std::string_view label, std::string_view undecodable) {
  return Error::ai(fmt::format("{} 请求失败: {}", label, undecodable));
}

std::string redact(std::string_view text, std::string_view key) { return replace_all(text, key, "[redacted]"); }

Error status_error(std::string_view label, int status, std::string_view body, std::string_view api_key) {
  std::string_view hint;
  if (status == 401 || status == 403)
    hint = "API key 无效或权限不足";
  else if (status == 404)
    hint = "端点路径或模型名不存在，检查 base_url/model";
  else if (status == 429)
    hint = "额度耗尽或触发限流";
  // Masking comes before the cut to 300 characters; the other way round, a key split by the cut
  // would no longer match and its beginning would be shown.
  std::string masked = redact(body, api_key);
  return Error::ai(fmt::format("{} HTTP {} {} {}", label, status, hint, text::take_chars(masked, 300)));
}

}  // namespace tidewell_core::ai
