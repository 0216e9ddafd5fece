/*
 * Builds gzip members in memory: a fixed header, deflate data, then the CRC-32 and the length of
 * the uncompressed bytes, both little-endian. One builder copies its input into stored blocks; the
 * other writes fixed Huffman codes through a bit writer to describe a run of zeros. Both share the
 * header, the checksum and the little-endian helper.
 */
#include "tests/support/gzip.hpp"

#include <array>
#include <cstdint>

namespace test_support {
namespace {

// The inversions on entry and exit cancel out between calls, so a checksum started at 0 can be fed
// piece by piece and equals that of one pass.
uint32_t crc32_update(uint32_t crc, std::string_view data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length is given because the header holds NUL bytes, which would otherwise end the string
// early.
const std::string kHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);

// Deflate bits go least significant first; Huffman codes are written from their top bit down.
struct BitWriter {
  std::string out;
  uint32_t acc = 0;
  int used = 0;
  void bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) push((value >> i) & 1);
  }
  void code(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) push((value >> i) & 1);
  }
  void push(uint32_t bit) {
    acc |= bit << used;
    if (++used == 8) {
      out += static_cast<char>(acc);
      acc = 0;
      used = 0;
    }
  }
  // Pads the last partial byte with zero bits; without this call up to seven written bits would be
  // lost.
  void flush() {
    if (used) out += static_cast<char>(acc);
    acc = 0;
    used = 0;
  }
};

}  // namespace

std::string gzip_stored(std::string_view data) {
  std::string out = kHeader;
  size_t pos = 0;
  // The body runs once even for empty input, since the stream still needs a final block.
  do {
    // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465.
    size_t n = std::min<size_t>(data.size() - pos, 65535);
    bool last = pos + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  put_le32(out, crc32_update(0, data));
  put_le32(out, static_cast<uint32_t>(data.size()));
  return out;
}

std::string gzip_zeros(size_t count) {
  BitWriter w;
  w.bits(1, 1);  // final block
  w.bits(1, 2);  // fixed Huffman codes
  size_t left = count;
  if (left > 0) {
    // The first zero must be a literal, because a match at distance 1 copies the byte before it.
    w.code(0x30, 8);  // literal 0
    --left;
  }
  // For 600 zeros: one literal, two matches covering 516, then 83 literals.
  for (; left >= 258; left -= 258) {
    w.code(0xC5, 8);  // length 258
    w.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) w.code(0x30, 8);
  w.code(0, 7);  // end of block
  w.flush();
  std::string out = kHeader + w.out;
  uint32_t crc = 0;
  const std::string block(1 << 16, '\0');
  for (size_t done = 0; done < count; done += block.size())
    crc = crc32_update(crc, std::string_view(block).substr(0, std::min(block.size(), count - done)));
  put_le32(out, crc);
  put_le32(out, static_cast<uint32_t>(count));
  return out;
}

}  // namespace test_support
