#pragma once
// What the provider engine asks of one wire protocol, and the record readers that the protocols and the
// model list share. Only core/ai uses it; each protocol is its own file.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ai/config.hpp"
#include "core/ai/sse.hpp"
#include "platform/expected.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::ai::wire {

struct Endpoint {
  std::string base_url;  // normalised
  std::string api_key;
  std::string model;  // normalised
};

// What one event of a streamed reply means.
struct StreamStep {
  std::optional<std::string> piece;
  // When set, replaces the count so far (0: the event gave no usable count).
  std::optional<uint32_t> input_tokens, output_tokens;
  bool stop = false;                 // the reply is complete: read no more of the body
  bool drop_rest = false;            // and leave the chunk's remaining events unhandled
  std::optional<std::string> error;  // the provider reported a failure inside the stream
};

class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual platform::http::Request build_request(const ChatRequest& request, bool stream) const = 0;
  // The text (untrimmed) and the token counts of a 2xx one-shot body, or the decoder's message.
  virtual platform::Expected<Completion, std::string> reply(const platform::json::Json& body) const = 0;
  // One event of a streamed reply; `finishing` for the events the parser yields after the body ended.
  virtual StreamStep on_event(const SseFrame& frame, bool finishing) const = 0;
};

std::unique_ptr<Protocol> openai_chat(Endpoint endpoint);
std::unique_ptr<Protocol> openai_responses(Endpoint endpoint);
std::unique_ptr<Protocol> anthropic(Endpoint endpoint);
std::unique_ptr<Protocol> gemini(Endpoint endpoint);

// A failure a provider reports inside a stream: an "error" or "response.failed" event, or data carrying a
// non-null "error" member. The message is the provider's own.
std::optional<std::string> stream_failure(const SseFrame& frame);

// Reading a one-shot reply as its protocol's records: a member that is missing or null is absent, one of
// another JSON type fails the whole reply, as does a required member that is absent. The error is the
// decoder's message.
enum class Type { string, boolean, array, object, count };
platform::Expected<const platform::json::Json*, std::string> member(const platform::json::Json& record,
                                                                    std::string_view key, Type type);
platform::Expected<const platform::json::Json*, std::string> required(const platform::json::Json& record,
                                                                      std::string_view key, Type type);
// Every element of an array member must be a record (an object).
platform::Expected<void, std::string> all_records(const platform::json::Json& array);
// An optional record of token counts: each named member absent or a count.
platform::Expected<void, std::string> check_usage(const platform::json::Json& record, std::string_view key,
                                                  std::initializer_list<std::string_view> counts);

// The value at `path` when it is an integer from 0 to 2^32 - 1, else 0: a token count, absent or not.
uint32_t count_at(const platform::json::Json& value, std::initializer_list<std::string_view> path);

// A JSON POST.
platform::http::Request json_post(std::string url, const platform::json::Json& body);

}  // namespace tidewell_core::ai::wire

// The text piece of one event, per protocol.
namespace tidewell_core::ai::openai {
std::optional<std::string> stream_delta(std::string_view event, std::string_view data);
}
namespace tidewell_core::ai::responses {
std::optional<std::string> stream_delta(std::string_view event, std::string_view data);
}
namespace tidewell_core::ai::claude {
std::optional<std::string> stream_delta(std::string_view event, std::string_view data);
}
namespace tidewell_core::ai::gemini {
std::optional<std::string> stream_delta(std::string_view event, std::string_view data);
}
