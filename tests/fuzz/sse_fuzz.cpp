// Event streams: the events must not depend on where the body was split into chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/ai/sse.hpp"

namespace {

// The step must be above zero, or the loop would never advance. finish() hands over what the
// parser still holds after the last chunk.
std::vector<tidewell_core::ai::SseFrame> read_all(std::string_view body, size_t step) {
  tidewell_core::ai::SseParser parser;
  std::vector<tidewell_core::ai::SseFrame> frames;
  for (size_t at = 0; at < body.size(); at += step) {
    for (auto& frame : parser.feed(body.substr(at, step))) frames.push_back(std::move(frame));
  }
  for (auto& frame : parser.finish()) frames.push_back(std::move(frame));
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Between 1 and 16 bytes: a first byte of 37 gives 37 % 16 + 1 = 6.
  size_t step = data[0] % 16 + 1;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // One more than the size keeps the step above zero.
  auto whole = read_all(body, body.size() + 1);
  auto pieces = read_all(body, step);
  // Equal counts also keep the index into pieces within range below.
  if (whole.size() != pieces.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].event != pieces[i].event || whole[i].data != pieces[i].data) std::abort();
  }
  return 0;
}
