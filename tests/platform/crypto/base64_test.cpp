#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/crypto/digest.hpp"

namespace {

using platform::crypto::base64_decode;
using platform::crypto::base64_encode;

// Only the one canonical spelling of some bytes decodes: the formats that carry base64 here (speech audio,
// interface packages, books and covers from the interface, sealed secrets) all write it padded.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"AQI=", std::string("\x01\x02")},
      {"AQACAA==", std::string("\x01\x00\x02\x00", 4)},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"AQI", std::nullopt},
      {"AQACAA", std::nullopt},
      {"AQACAA=", std::nullopt},
      {"AQ==AQ==", std::nullopt},
      {"A===", std::nullopt},
      {"====", std::nullopt},
      {"AQ=I", std::nullopt},
      {"AQJ=", std::nullopt},
      {"AR==", std::nullopt},
      {"AQI =", std::nullopt},
      {"AQ\nI=", std::nullopt},
      {"AQ-_", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
}

TEST(Base64, ReadsBackWhatItWrites) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (size_t n = 0; n <= 6; ++n) {
    std::string part = bytes.substr(bytes.size() - n);
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << n;
  }
  EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
}

}  // namespace
