#include "core/ai/wire.hpp"

namespace tidewell_core::ai::wire {

using platform::json::Json;

namespace {

std::string message_of(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    auto m = error.find("message");
    if (m != error.end() && m->is_string()) return m->get<std::string>();
  }
  return platform::json::dump(error);
}

}  // namespace

std::optional<std::string> stream_failure(const SseFrame& frame) {
  auto parsed = platform::json::parse(frame.data);
  if (frame.event == "response.failed") {
    if (parsed && parsed->is_object()) {
      auto response = parsed->find("response");
      if (response != parsed->end() && response->is_object()) {
        auto error = response->find("error");
        if (error != response->end() && !error->is_null()) return message_of(*error);
      }
    }
    return std::string("response.failed");
  }
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && !error->is_null()) return message_of(*error);
  }
  if (frame.event == "error") return parsed ? message_of(*parsed) : frame.data;
  return std::nullopt;
}

platform::http::Request json_post(std::string url, const Json& body) {
  platform::http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  platform::http::set_json(request, platform::json::dump(body));
  return request;
}

}  // namespace tidewell_core::ai::wire
