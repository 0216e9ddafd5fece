// The Anthropic Messages protocol.
#include "core/ai/wire.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

// Gives text only for a "content_block_delta" event whose delta is of type "text_delta". Any other
// event, and data of an unexpected shape, is nullopt and not an error, so the stream goes on.
std::optional<std::string> claude::stream_delta(std::string_view event, std::string_view data) {
  if (event != "content_block_delta") return std::nullopt;
  auto parsed = platform::json::parse(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto delta = parsed->find("delta");
  if (delta == parsed->end() || !delta->is_object()) return std::nullopt;
  // A missing type falls back to null, which never equals the text and so ends here too.
  if (delta->value("type", Json()) != "text_delta") return std::nullopt;
  auto text = delta->find("text");
  if (text == delta->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

namespace wire {
namespace {

class Anthropic final : public Protocol {
 public:
  explicit Anthropic(Endpoint e) : e_(std::move(e)) {}

  // The history goes first and the new user text last, as a turn of its own. The system text is a
  // separate member of the body and not a message.
  platform::http::Request build_request(const ChatRequest& r, bool stream) const override {
    Json messages = Json::array();
    for (const auto& m : r.history)
      messages.push_back({{"role", m.role == Role::Assistant ? "assistant" : "user"}, {"content", m.content}});
    messages.push_back({{"role", "user"}, {"content", r.user}});
    Json body = {
        {"model", e_.model}, {"system", r.system}, {"messages", std::move(messages)}, {"max_tokens", r.max_tokens}};
    // The member is added for streaming only; a plain request leaves it out.
    if (stream) body["stream"] = true;
    auto request = json_post(e_.base_url + "/v1/messages", body);
    request.headers.emplace_back("x-api-key", e_.api_key);
    request.headers.emplace_back("anthropic-version", "2023-06-01");
    return request;
  }

  // The first block with a text gives the reply. The loop still runs on, so that a later block
  // with a "text" of the wrong type is not overlooked. Without any text the completion is empty,
  // not an error.
  platform::Expected<Completion, std::string> reply(const Json& body) const override {
    QM_TRY(const Json* content, required(body, "content", Type::array));
    QM_CHECK(all_records(*content));
    std::optional<std::string> first;
    for (const auto& block : *content) {
      QM_TRY(const Json* text, member(block, "text", Type::string));
      if (text && !first) first = text->get<std::string>();
    }
    QM_CHECK(check_usage(body, "usage", {"input_tokens", "output_tokens"}));
    return Completion{first.value_or(std::string()), count_at(body, {"usage", "input_tokens"}),
                      count_at(body, {"usage", "output_tokens"})};
  }

  // The order decides: a failure wins over everything, then the stop event ends the step without a
  // piece. While finishing, stop and counts are skipped and only failure and text are read.
  StreamStep on_event(const SseFrame& frame, bool finishing) const override {
    StreamStep step;
    // The assignment in the condition is meant: it stores the failure in the step and tests it at
    // once.
    if ((step.error = stream_failure(frame))) return step;
    if (!finishing && frame.event == "message_stop") {
      step.stop = true;
      return step;
    }
    // The input count comes first, with the message; the output count with each later delta of it.
    if (!finishing && (frame.event == "message_start" || frame.event == "message_delta")) {
      if (auto data = platform::json::parse(frame.data)) {
        if (frame.event == "message_start")
          step.input_tokens = count_at(*data, {"message", "usage", "input_tokens"});
        else
          step.output_tokens = count_at(*data, {"usage", "output_tokens"});
      }
    }
    // Reached by the count events as well, for which it yields nullopt, so a step carries either
    // counts or text.
    step.piece = claude::stream_delta(frame.event, frame.data);
    return step;
  }

 private:
  Endpoint e_;
};

}  // namespace

std::unique_ptr<Protocol> anthropic(Endpoint endpoint) { return std::make_unique<Anthropic>(std::move(endpoint)); }

}  // namespace wire
}  // namespace tidewell_core::ai
