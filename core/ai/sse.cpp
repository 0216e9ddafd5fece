/*
 * Turns body bytes into events through one line handler: feed buffers bytes and hands over each
 * finished line, a blank line closes an event, and finish flushes what is left. The pending event
 * name and data lines stay in the parser between calls.
 */
#include "core/ai/sse.hpp"

#include "platform/text/encoding.hpp"

namespace tidewell_core::ai {
namespace {

std::string decode_line(std::string_view bytes) {
  // Decoding waits for the whole line, so a character split between two chunks is joined before
  // its bytes are checked.
  std::string line = platform::text::to_valid_utf8(bytes);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string after_field(const std::string& line, size_t name_length) {
  size_t start = name_length;
  // At most one space is dropped: "data:  x" with two spaces gives " x".
  if (start < line.size() && line[start] == ' ') ++start;
  return line.substr(start);
}

}  // namespace

std::vector<SseFrame> SseParser::feed(std::string_view chunk) {
  std::vector<SseFrame> out;
  // Only the new bytes are searched: a line that arrives in many small chunks is scanned once, not once per chunk.
  size_t start = 0, from = buf_.size(), end;
  buf_.append(chunk);
  while ((end = buf_.find('\n', from)) != std::string::npos) {
    handle_line(decode_line(std::string_view(buf_).substr(start, end - start)), out);
    start = from = end + 1;
  }
  // Keeps just the unfinished tail, which therefore holds no newline; the search from the old end
  // relies on that.
  buf_.erase(0, start);
  return out;
}

std::vector<SseFrame> SseParser::finish() {
  std::vector<SseFrame> out;
  if (!buf_.empty()) {
    std::string line = decode_line(buf_);
    buf_.clear();
    handle_line(std::move(line), out);
  }
  if (!data_.empty()) handle_line("", out);
  return out;
}

void SseParser::handle_line(std::string line, std::vector<SseFrame>& out) {
  if (line.empty()) {
    // A blank line without data yields no event, but an empty "data:" line counts as data.
    if (data_.empty()) return;
    SseFrame frame{std::move(event_), {}};
    for (size_t i = 0; i < data_.size(); ++i) {
      if (i) frame.data += '\n';
      frame.data += data_[i];
    }
    event_.clear();
    data_.clear();
    out.push_back(std::move(frame));
    return;
  }
  if (line[0] == ':') return;
  if (line.rfind("event:", 0) == 0) {
    event_ = after_field(line, 6);
  } else if (line.rfind("data:", 0) == 0) {
    data_.push_back(after_field(line, 5));
  }
}

}  // namespace tidewell_core::ai
