#pragma once
// An incremental reader of server-sent events: feed it body chunks split anywhere, get back the events that
// each chunk completes. It knows nothing of any protocol.
#include <string>
#include <string_view>
#include <vector>

namespace tidewell_core::ai {

struct SseFrame {
  std::string event;  // empty when the event had no "event:" line
  std::string data;   // data lines joined by "\n"
};

class SseParser {
 public:
  std::vector<SseFrame> feed(std::string_view chunk);
  // Handles an unterminated last line and a pending event once the body has ended.
  std::vector<SseFrame> finish();

 private:
  void handle_line(std::string line, std::vector<SseFrame>& out);

  std::string buf_;
  std::string event_;
  std::vector<std::string> data_;
};

}  // namespace tidewell_core::ai
