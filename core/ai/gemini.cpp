// The Gemini generate-content protocol. Thought parts are the model's reasoning and never reach the text.
#include "core/ai/wire.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

namespace {

// A missing "thought", or one that is no boolean, marks an ordinary part.
bool is_thought(const Json& part) {
  auto t = part.find("thought");
  return t != part.end() && t->is_boolean() && t->get<bool>();
}

}  // namespace

// Reads the first candidate only and joins the texts of all its parts that are no thoughts, so
// parts "a", a thought, and "b" give "ab". The event name plays no role.
std::optional<std::string> gemini::stream_delta(std::string_view, std::string_view data) {
  auto parsed = platform::json::parse(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto candidates = parsed->find("candidates");
  if (candidates == parsed->end() || !candidates->is_array() || candidates->empty()) return std::nullopt;
  const Json& first = (*candidates)[0];
  // The member is tested before it is indexed, because a look-up in a const Json cannot create a
  // missing one.
  if (!first.is_object() || !first.contains("content") || !first["content"].is_object()) return std::nullopt;
  const Json& content = first["content"];
  auto parts = content.find("parts");
  if (parts == content.end() || !parts->is_array()) return std::nullopt;
  std::string joined;
  for (const auto& part : *parts) {
    if (!part.is_object() || is_thought(part)) continue;
    auto text = part.find("text");
    if (text != part.end() && text->is_string()) joined += text->get<std::string>();
  }
  // An event with thoughts or counts alone has no piece, which is different from an empty piece.
  if (joined.empty()) return std::nullopt;
  return joined;
}

namespace wire {
namespace {

// The explicit array call keeps the nested braces from being read as something else: "hi" becomes
// a list with one object whose "text" is "hi".
Json text_parts(const std::string& text) { return Json::array({{{"text", text}}}); }

class Gemini final : public Protocol {
 public:
  explicit Gemini(Endpoint e) : e_(std::move(e)) {}

  // The assistant's turns carry the role "model" here, and the new user text comes last. The model
  // name goes into the URL and not into the body.
  platform::http::Request build_request(const ChatRequest& r, bool stream) const override {
    Json contents = Json::array();
    for (const auto& m : r.history)
      contents.push_back({{"role", m.role == Role::Assistant ? "model" : "user"}, {"parts", text_parts(m.content)}});
    contents.push_back({{"role", "user"}, {"parts", text_parts(r.user)}});
    Json body = {{"systemInstruction", {{"parts", text_parts(r.system)}}},
                 {"contents", std::move(contents)},
                 {"generationConfig", {{"maxOutputTokens", r.max_tokens}}}};
    // Streaming is chosen by the method name and its query, with the same body in both cases. The
    // query is part of the method text, so the method has to stay the last piece of the URL.
    std::string method = stream ? "streamGenerateContent?alt=sse" : "generateContent";
    auto request = json_post(e_.base_url + "/v1beta/models/" + e_.model + ":" + method, body);
    request.headers.emplace_back("x-goog-api-key", e_.api_key);
    return request;
  }

  // The last candidate's first part that is no thought, or its first part when all of them are thoughts.
  platform::Expected<Completion, std::string> reply(const Json& body) const override {
    QM_TRY(const Json* candidates, member(body, "candidates", Type::array));
    std::string text;
    if (candidates) {
      QM_CHECK(all_records(*candidates));
      // Every candidate is checked though only the last can give text, so a malformed earlier one
      // still fails the reply.
      for (size_t i = 0; i < candidates->size(); ++i) {
        QM_TRY(const Json* content, member((*candidates)[i], "content", Type::object));
        // A candidate without content is no error; if it is the last one, the text stays empty.
        if (!content) continue;
        QM_TRY(const Json* parts, required(*content, "parts", Type::array));
        QM_CHECK(all_records(*parts));
        const Json* chosen = nullptr;
        for (const auto& part : *parts) {
          // Each part is checked even after one has been chosen, so the loop has no early exit.
          // For a thought followed by "b" and "c", the choice is "b".
          QM_CHECK(member(part, "text", Type::string));
          QM_TRY(const Json* thought, member(part, "thought", Type::boolean));
          // Points into the reply's own list, which outlives this loop, so the part is not copied.
          if (!chosen && !(thought && thought->get<bool>())) chosen = &part;
        }
        if (!chosen && !parts->empty()) chosen = &parts->front();
        if (i + 1 == candidates->size() && chosen) {
          auto piece = chosen->find("text");
          // A chosen part need not hold a text; one without it leaves the result empty.
          if (piece != chosen->end() && piece->is_string()) text = piece->get<std::string>();
        }
      }
    }
    QM_CHECK(check_usage(body, "usageMetadata", {"promptTokenCount", "candidatesTokenCount"}));
    return Completion{std::move(text), count_at(body, {"usageMetadata", "promptTokenCount"}),
                      count_at(body, {"usageMetadata", "candidatesTokenCount"})};
  }

  // Any event may carry the counts so far; the last one that does gives them.
  StreamStep on_event(const SseFrame& frame, bool finishing) const override {
    StreamStep step;
    if ((step.error = stream_failure(frame))) return step;
    step.piece = gemini::stream_delta(frame.event, frame.data);
    if (finishing) return step;
    // The data is parsed again here because stream_delta returns only text. Without
    // "usageMetadata" the step's counts stay untouched, so an event lacking them does not report
    // zeros.
    if (auto data = platform::json::parse(frame.data); data && data->is_object() && data->contains("usageMetadata")) {
      step.input_tokens = count_at(*data, {"usageMetadata", "promptTokenCount"});
      step.output_tokens = count_at(*data, {"usageMetadata", "candidatesTokenCount"});
    }
    return step;
  }

 private:
  Endpoint e_;
};

}  // namespace

std::unique_ptr<Protocol> gemini(Endpoint endpoint) { return std::make_unique<Gemini>(std::move(endpoint)); }

}  // namespace wire
}  // namespace tidewell_core::ai
