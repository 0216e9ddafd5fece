/*
 * Runs completions against one configured provider. A protocol object shapes the request and also
 * reads the reply, so both sides follow the same wire format. One path parses a whole body at
 * once; the other feeds chunks to an SSE parser and folds the frames into a completion while it
 * hands out the pieces. Both go through `send`, which sets the time limits and the redirect rule.
 * The protocol and the client are set in `from_config` and shared by copies of the object.
 */
#include "core/ai/provider.hpp"

#include <chrono>

#include "core/ai/wire.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

namespace {

// Ten minutes, used for the connection and for the whole exchange alike.
constexpr std::chrono::milliseconds kTotal{600'000};
constexpr size_t kErrorBodyLimit = 64 << 10;

std::shared_ptr<const wire::Protocol> protocol_for(ProviderKind kind, wire::Endpoint e) {
  switch (kind) {
    case ProviderKind::OpenAiChat:
      return wire::openai_chat(std::move(e));
    case ProviderKind::OpenAiResponses:
      return wire::openai_responses(std::move(e));
    case ProviderKind::Anthropic:
      return wire::anthropic(std::move(e));
    case ProviderKind::Gemini:
      return wire::gemini(std::move(e));
  }
  return nullptr;
}

}  // namespace

platform::http::ClientOptions provider_client_options() {
  platform::http::ClientOptions options;
  options.user_agent.clear();
  options.proxy = std::nullopt;
  options.proxy_from_environment = true;
  return options;
}

platform::http::ClientOptions speech_client_options() {
  platform::http::ClientOptions options;
  options.user_agent.clear();
  return options;
}

// A 503 whose body broke off is reported by its status with an empty body; a 200 that broke off,
// or a failure before any body, goes to `ai_error`.
Error exchange_error(std::string_view label, const platform::http::Failure& failure, std::string_view api_key) {
  if (failure.in_body && (failure.status < 200 || failure.status > 299))
    return status_error(label, failure.status, {}, api_key);
  return ai_error(label, failure);
}

Result<Provider> Provider::from_config(const AiConfig& config) {
  QM_TRY(auto normal, config.normalized());
  Provider p;
  // Dereferenced without a test, so `normalized` must leave a word that `parse_provider_kind`
  // knows.
  p.kind_ = *parse_provider_kind(normal.provider);
  p.config_ = normal;
  p.protocol_ = protocol_for(p.kind_, {normal.base_url, normal.api_key, normal.model});
  p.client_ = std::make_shared<const platform::http::Client>(provider_client_options());
  return p;
}

platform::Expected<platform::http::Response, platform::http::Failure> Provider::send(
    platform::http::Request request) const {
  request.total_timeout = kTotal;
  request.connect_timeout = kTotal;
  request.same_origin_redirects = true;  // the key goes with every request
  return client_->exchange(request);
}

Result<Completion> Provider::complete(const ChatRequest& request) const {
  auto reply = send(protocol_->build_request(request, false));
  if (!reply) return platform::unexpected(exchange_error(label(), reply.error(), config_.api_key));
  if (reply->status < 200 || reply->status > 299)
    return platform::unexpected(status_error(label(), reply->status, reply->body, config_.api_key));
  auto body = platform::json::parse(reply->body);
  if (!body) return platform::unexpected(ai_error(label(), body.error()));
  auto completion = protocol_->reply(*body);
  if (!completion) return platform::unexpected(ai_error(label(), completion.error()));
  completion->text = std::string(text::trim(completion->text));
  return std::move(*completion);
}

Result<Completion> Provider::complete_stream(const ChatRequest& request, const DeltaFn& on_delta) const {
  // Zero lies outside 200 to 299, so body bytes count as an error body until a success status has
  // been seen.
  int status = 0;
  std::string error_body;
  Completion out;
  std::optional<std::string> failure;
  SseParser parser;
  bool stop = false;

  auto handle = [&](const SseFrame& frame, bool finishing) {
    if (failure) return false;
    auto step = protocol_->on_event(frame, finishing);
    if (step.error) {
      failure = step.error;
      return false;
    }
    if (step.piece) {
      // Pieces are handed out untrimmed; the trim happens once at the end, so the returned text
      // can be shorter than the pieces put together.
      out.text += *step.piece;
      on_delta(*step.piece);
    }
    if (step.input_tokens) out.input_tokens = *step.input_tokens;
    if (step.output_tokens) out.output_tokens = *step.output_tokens;
    if (step.stop) stop = true;
    return !step.drop_rest;
  };

  auto http = protocol_->build_request(request, true);
  http.on_status = [&](int s) { status = s; };
  http.on_body = [&](std::string_view chunk) {
    if (status < 200 || status > 299) {
      // Keeps at most the first 65,536 bytes: with 65,000 stored, a chunk of 1,000 adds 536. Later
      // chunks are accepted but not stored.
      if (error_body.size() < kErrorBodyLimit) error_body.append(chunk.substr(0, kErrorBodyLimit - error_body.size()));
      return true;
    }
    for (const auto& frame : parser.feed(chunk))
      if (!handle(frame, false)) break;
    return !stop && !failure;
  };
  auto reply = send(std::move(http));
  // A failure status whose body broke off quotes none of it.
  if (!reply && (!reply.error().in_body || reply.error().status < 200 || reply.error().status > 299))
    return platform::unexpected(exchange_error(label(), reply.error(), config_.api_key));
  if (!reply) status = reply.error().status;  // also a head whose announced length was refused
  if (status < 200 || status > 299)
    return platform::unexpected(status_error(label(), status, error_body, config_.api_key));
  // A success reply that broke off is an error even after pieces were delivered. A failure the
  // provider had already reported takes precedence and is handled below.
  if (!reply && !failure) return platform::unexpected(Error::ai("连接中断，请重试"));
  if (!failure)
    for (const auto& frame : parser.finish())
      if (!handle(frame, true)) break;
  // The key is masked before the cut to 300 characters; the other way round, a key lying across
  // the cut would no longer match and part of it would show.
  if (failure)
    return platform::unexpected(Error::ai(std::string(label()) + " 服务端报错: " +
                                          std::string(text::take_chars(redact(*failure, config_.api_key), 300))));
  out.text = std::string(text::trim(out.text));
  return out;
}

}  // namespace tidewell_core::ai
