// Deflate64 is deflate with a 64 KiB window, length code 285 carrying 16 extra bits, and distance codes 30 and 31.
// No distribution library decodes it, so this is a small canonical-Huffman inflater written for it.
#include <array>
#include <cstdint>

#include "platform/zip/zip.hpp"

namespace platform::zip {
namespace {

constexpr int kMaxBits = 15;

struct Huffman {
  // `count` holds how many codes there are of each length, and `symbol` lists the symbols by code
  // length, then by value. That is enough to decode with, because canonical codes of one length
  // are consecutive numbers.
  std::array<uint16_t, kMaxBits + 1> count{};
  std::array<uint16_t, 320> symbol{};
};

// Good for one run(), which moves the output away. The output doubles as the window that
// back-references read, so it is kept whole until then. The block methods return an empty string
// for success.
class Inflater {
 public:
  Inflater(std::string_view in, uint64_t limit, bool deflate64) : in_(in), limit_(limit), deflate64_(deflate64) {}

  Expected<std::string, std::string> run() {
    bool last = false;
    while (!last) {
      if (!bits(1, last_bit_)) return fail("truncated stream");
      last = last_bit_ != 0;
      uint32_t type = 0;
      if (!bits(2, type)) return fail("truncated stream");
      std::string error;
      if (type == 0)
        error = stored();
      else if (type == 1)
        error = fixed();
      else if (type == 2)
        error = dynamic();
      else
        error = "invalid block type";
      if (!error.empty()) return fail(error);
    }
    return std::move(out_);
  }

 private:
  Expected<std::string, std::string> fail(const std::string& what) {
    return unexpected((deflate64_ ? "Deflate64: " : "deflate: ") + what);
  }

  // Takes `need` bits, lowest first, and loads a byte only when too few are held, so fewer than 8
  // bits stay behind. With 0xB4 next, bits(3) gives 4 and leaves 0x16. A `need` of 0 gives 0 and
  // consumes nothing.
  bool bits(int need, uint32_t& value) {
    while (bit_count_ < need) {
      if (position_ >= in_.size()) return false;
      bit_buffer_ |= static_cast<uint64_t>(static_cast<unsigned char>(in_[position_++])) << bit_count_;
      bit_count_ += 8;
    }
    value = static_cast<uint32_t>(bit_buffer_ & ((1ull << need) - 1));
    bit_buffer_ >>= need;
    bit_count_ -= need;
    return true;
  }

  // The header is byte-aligned: a length, then its complement, so 5 must come with 0xFFFA.
  // Clearing the buffer loses no data, because bits() leaves less than a byte in it. A length of 0
  // is valid.
  std::string stored() {
    bit_buffer_ = 0;
    bit_count_ = 0;  // the rest of the current byte is padding
    if (position_ + 4 > in_.size()) return "truncated stored block";
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(in_[position_ + i])); };
    uint32_t length = byte(0) | (byte(1) << 8);
    uint32_t complement = byte(2) | (byte(3) << 8);
    if ((length ^ 0xFFFF) != complement) return "stored block length mismatch";
    position_ += 4;
    if (position_ + length > in_.size()) return "truncated stored block";
    // Reader::read searches the error text for "exceeds limit", so this wording must survive here
    // and in codes().
    if (out_.size() + length > limit_) return "expanded size exceeds limit";
    out_.append(in_.substr(position_, length));
    position_ += length;
    return {};
  }

  // Lengths {2, 1, 2} give symbol = {1, 0, 2}, that is, the codes 10, 0 and 11 for symbols 0, 1
  // and 2. A set that leaves some codes unused passes, and decode() returns -1 on meeting one of
  // those.
  static bool build(Huffman& h, const uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
    if (h.count[0] == n) return true;  // no codes: only an error if used
    // `left` counts the codes still free; each further bit doubles it. Three codes of length 1
    // give 2 - 3 = -1.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= h.count[len];
      if (left < 0) return false;  // over-subscribed
    }
    std::array<uint16_t, kMaxBits + 1> offsets{};
    for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = offsets[len] + h.count[len];
    for (int i = 0; i < n; ++i)
      if (lengths[i] != 0) h.symbol[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }

  // The next symbol, or -1 at the end of input or for a code the table does not hold.
  int decode(const Huffman& h) {
    // `first` is the lowest code of the current length, `index` the place of its symbol. In the
    // fixed code 24 codes of 7 bits start at 0, so those of 8 bits start at (0 + 24) * 2 = 48, and
    // 00110000 yields symbol[24], literal 0.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      uint32_t bit = 0;
      if (!bits(1, bit)) return -1;
      code |= static_cast<int>(bit);
      int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }

  std::string codes(const Huffman& lengths, const Huffman& distances) {
    static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                               49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                               2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                               7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    for (;;) {
      int symbol = decode(lengths);
      if (symbol < 0) return "invalid or truncated literal/length code";
      if (symbol < 256) {
        if (out_.size() >= limit_) return "expanded size exceeds limit";
        out_.push_back(static_cast<char>(symbol));
        continue;
      }
      if (symbol == 256) return {};
      // Symbol 266 becomes 9: base 13 and one extra bit, so a length of 13 or 14.
      symbol -= 257;
      if (symbol >= 29) return "invalid length code";
      uint32_t length = kLengthBase[symbol];
      uint32_t extra_bits = kLengthExtra[symbol];
      if (symbol == 28 && deflate64_) {
        length = 3;
        extra_bits = 16;
      }
      uint32_t extra = 0;
      if (!bits(static_cast<int>(extra_bits), extra)) return "truncated length";
      length += extra;
      int dist_symbol = decode(distances);
      if (dist_symbol < 0) return "invalid or truncated distance code";
      // Codes 30 and 31 extend the reach from 32768 to 49153 + 16383 = 65536. fixed() builds them
      // for plain deflate too, so they have to be refused here.
      if (dist_symbol >= (deflate64_ ? 32 : 30)) return "invalid distance code";
      if (!bits(kDistExtra[dist_symbol], extra)) return "truncated distance";
      uint64_t distance = kDistBase[dist_symbol] + extra;
      if (distance > out_.size()) return "distance too far back";
      if (out_.size() + length > limit_) return "expanded size exceeds limit";
      size_t from = out_.size() - distance;
      // Goes byte by byte because source and target may overlap: distance 1 with length 5 repeats
      // the last byte five times. An index, unlike a pointer, stays valid when push_back
      // reallocates.
      for (uint32_t i = 0; i < length; ++i) out_.push_back(out_[from + i]);
    }
  }

  // The tables are built at the first fixed block and kept for later ones. Both codes use up every
  // bit pattern, so build() cannot refuse them.
  std::string fixed() {
    if (!fixed_built_) {
      uint8_t lengths[288 + 32];
      int i = 0;
      for (; i < 144; ++i) lengths[i] = 8;
      for (; i < 256; ++i) lengths[i] = 9;
      for (; i < 280; ++i) lengths[i] = 7;
      for (; i < 288; ++i) lengths[i] = 8;
      build(fixed_lengths_, lengths, 288);
      for (i = 0; i < 32; ++i) lengths[i] = 5;
      build(fixed_distances_, lengths, 32);
      fixed_built_ = true;
    }
    return codes(fixed_lengths_, fixed_distances_);
  }

  std::string dynamic() {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t nlen = 0, ndist = 0, ncode = 0;
    if (!bits(5, nlen) || !bits(5, ndist) || !bits(4, ncode)) return "truncated block header";
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > 288 || ndist > 32) return "bad code counts";
    // Used twice: first for the lengths of the code-length code, where those not sent stay 0,
    // then, once build() has consumed them, for the literal and distance lengths.
    uint8_t lengths[288 + 32] = {};
    for (uint32_t i = 0; i < ncode; ++i) {
      uint32_t value = 0;
      if (!bits(3, value)) return "truncated code lengths";
      lengths[kOrder[i]] = static_cast<uint8_t>(value);
    }
    Huffman code_lengths;
    if (!build(code_lengths, lengths, 19)) return "bad code-length code";
    uint32_t index = 0;
    // Both alphabets form one sequence, so a repeat may begin among the literal lengths and end
    // among the distance lengths. Only the total is a boundary.
    while (index < nlen + ndist) {
      int symbol = decode(code_lengths);
      if (symbol < 0) return "invalid code-length code";
      if (symbol < 16) {
        lengths[index++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t value = 0;
      uint32_t repeat = 0;
      if (symbol == 16) {
        if (index == 0) return "repeat with no previous length";
        value = lengths[index - 1];
        if (!bits(2, repeat)) return "truncated repeat";
        repeat += 3;
      } else if (symbol == 17) {
        if (!bits(3, repeat)) return "truncated repeat";
        repeat += 3;
      } else {
        if (!bits(7, repeat)) return "truncated repeat";
        repeat += 11;
      }
      if (index + repeat > nlen + ndist) return "too many code lengths";
      while (repeat--) lengths[index++] = value;
    }
    // `nlen` is at least 257, so this index lies among the literal lengths. Without symbol 256
    // codes() could end only in an error.
    if (lengths[256] == 0) return "no end-of-block code";
    Huffman literal_lengths, distances;
    if (!build(literal_lengths, lengths, static_cast<int>(nlen))) return "bad literal/length code";
    if (!build(distances, lengths + nlen, static_cast<int>(ndist))) return "bad distance code";
    return codes(literal_lengths, distances);
  }

  std::string_view in_;
  uint64_t limit_;
  bool deflate64_;
  size_t position_ = 0;
  uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;
  uint32_t last_bit_ = 0;
  std::string out_;
  bool fixed_built_ = false;
  Huffman fixed_lengths_, fixed_distances_;
};

}  // namespace

// Output of exactly `limit` bytes is accepted. Input after the final block is ignored.
Expected<std::string, std::string> inflate64(std::string_view compressed, uint64_t limit, bool deflate64) {
  return Inflater(compressed, limit, deflate64).run();
}

}  // namespace platform::zip
