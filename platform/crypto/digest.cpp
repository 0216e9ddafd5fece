/*
 * Wraps OpenSSL digests and its random source, and converts bytes to hex and to and from base64.
 * The plain digest functions return raw bytes in a std::string, which may contain zeros, so its
 * size and not a terminator marks the end; the _hex variants pass that result through to_hex.
 * Decoding accepts exactly the texts that base64_encode can produce.
 */
#include "platform/crypto/digest.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace platform::crypto {
namespace {

// The algorithm decides the length, which EVP_Digest writes to `size`; the buffer has room for the
// longest digest OpenSSL offers.
std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

}  // namespace

std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }
std::string sha384(std::string_view data) { return digest(EVP_sha384(), data); }
std::string md5(std::string_view data) { return digest(EVP_md5(), data); }
std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }
std::string md5_hex(std::string_view data) { return to_hex(md5(data)); }

std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: with a signed char, a byte from 0x80 up would shift to a negative
  // index. 0xAF gives "af" and 0x05 gives "05", so each byte takes two digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string random_bytes(size_t count) {
  std::string out(count, '\0');
  // Throws rather than returning, since `out` would otherwise pass for random data while still
  // holding its zero fill.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("the system's random source failed");
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two bytes.
  // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += table[n & 63];
  }
  // One or two bytes may be left over. The absent bytes count as zero bits and '=' fills the
  // group: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i + 1 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Empty text passes and decodes to an empty string. Together with the limit of two '=', this
  // leaves two, three or four characters in the last group, never one.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  text.remove_suffix(padding);  // any '=' left is refused below
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t buffer = 0;
  // Counts the bits not yet written out. It is below 8 after each round, so older bits that shift
  // off the top of `buffer` are already used. "TR==" ends with 4 bits left holding 1 and is
  // refused, while "TQ==" leaves 0 and gives "M".
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  // The bits below the last whole byte are padding and must be zero: anything else is another encoder's text.
  if (buffer & ((1u << bits) - 1)) return std::nullopt;
  return out;
}

}  // namespace platform::crypto
