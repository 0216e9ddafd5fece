#pragma once
// A provider client: one connection, one protocol, one-shot and streamed completion.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/ai/config.hpp"
#include "platform/http/client.hpp"

namespace tidewell_core::ai {

namespace wire {
class Protocol;
}

using DeltaFn = std::function<void(std::string_view piece)>;

// The HTTP client of everything that talks to a provider (completions and model lists alike): no agent of
// ours, and never the program's proxy setting, only the proxy that the environment's variables name.
platform::http::ClientOptions provider_client_options();
// The HTTP client of speech: no agent of ours either, but the program's own proxy setting.
platform::http::ClientOptions speech_client_options();

// The error of an exchange with a provider that failed. One whose failure status had arrived keeps that
// status and its hint, with the empty text in place of a body that could not be read whole; any other is
// `ai_error`'s.
Error exchange_error(std::string_view label, const platform::http::Failure& failure, std::string_view api_key);

class Provider {
 public:
  // Normalises a copy of the configuration and builds a client without the program's proxy.
  static Result<Provider> from_config(const AiConfig& config);

  // The whole reply, trimmed, with its token counts. An empty text is a success here: the callers decide
  // what it means.
  Result<Completion> complete(const ChatRequest& request) const;
  // Hands each piece to `on_delta` as it arrives and returns the whole reply, trimmed, with the token counts
  // that the stream carried. A failure that the provider reports inside the stream ends it with an error.
  Result<Completion> complete_stream(const ChatRequest& request, const DeltaFn& on_delta) const;

  ProviderKind kind() const { return kind_; }
  std::string_view label() const { return provider_label(kind_); }
  const AiConfig& config() const { return config_; }

 private:
  Provider() = default;
  platform::Expected<platform::http::Response, platform::http::Failure> send(platform::http::Request request) const;

  ProviderKind kind_ = ProviderKind::OpenAiChat;
  AiConfig config_;
  std::shared_ptr<const wire::Protocol> protocol_;
  std::shared_ptr<const platform::http::Client> client_;
};

}  // namespace tidewell_core::ai
