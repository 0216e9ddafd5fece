/*
 * Checks signature verification against unusual public keys, and version parsing at the edge of 64
 * bits. The key cases tell two refusals apart: bytes that decode to no curve point give "invalid
 * public key", while a point of the wrong order gets as far as the signature check and fails
 * there.
 */
#include "ui-update/crypto.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/support/ui_package.hpp"

namespace {

namespace crypto = quillmoor_ui_update::crypto;
using quillmoor_ui_update::base32_encode;

// Writes a 32-byte little-endian key: each byte is the fill, then the listed positions are
// overwritten. With fill 0xFF, 0xEC at 0 and 0x7F at 31 the result is 2^255 - 20, which is p - 1,
// or y = -1.
std::string point(std::initializer_list<std::pair<size_t, unsigned char>> bytes, unsigned char fill = 0) {
  std::string out(32, static_cast<char>(fill));
  for (auto [at, value] : bytes) out[at] = static_cast<char>(value);
  return out;
}

// A key that is a point on the curve, of whatever order, is a key: a signature under it is what fails. Only
// bytes that are no point at all are no key.
TEST(UiCrypto, KeysOnTheCurveFailAsSignatures) {
  // The test calls libsodium directly further down, so the library has to be started first.
  if (sodium_init() < 0) GTEST_SKIP() << "libsodium did not start";
  test_support::Signer signer;
  std::string message = "manifest";
  std::string signature = signer.sign_text(message);
  // The point of order 4 (y = 0) added to the signer's key: on the curve, outside the prime-order subgroup.
  std::string mixed(32, '\0');
  ASSERT_EQ(crypto_core_ed25519_add(reinterpret_cast<unsigned char*>(mixed.data()),
                                    reinterpret_cast<const unsigned char*>(signer.public_key.data()),
                                    reinterpret_cast<const unsigned char*>(point({}).data())),
            0);
  struct Case {
    const char* name;
    std::string key;
    std::string error;  // empty: verifies
  } cases[] = {
      {"the signer's key", signer.public_key, ""},
      {"identity, order 1", point({{0, 0x01}}), "invalid signature"},
      {"y = -1, order 2", point({{0, 0xEC}, {31, 0x7F}}, 0xFF), "invalid signature"},
      {"y = 0, order 4", point({}), "invalid signature"},
      {"key plus a point of order 4", mixed, "invalid signature"},
      {"y = p, not reduced", point({{0, 0xED}, {31, 0x7F}}, 0xFF), "invalid public key"},
      {"y = 2, no x on the curve", point({{0, 0x02}}), "invalid public key"},
      {"x = 0 with the sign bit set", point({{0, 0x01}, {31, 0x80}}), "invalid public key"},
  };
  for (const auto& c : cases) {
    auto result = crypto::verify(message, signature, base32_encode(c.key));
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

// 18446744073709551615 is 2^64 - 1, the largest value that fits, and one more is refused. Twenty
// digits alone don't decide it: 10000000000000000000 fits, 99999999999999999999 does not.
TEST(UiCrypto, VersionNumbersTakeAllOf64Bits) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"18446744073709551615.0.0", true},
      {"0.18446744073709551615.0", true},
      {"0.0.10000000000000000000", true},
      {"18446744073709551616.0.0", false},
      {"0.0.99999999999999999999", false},
      {"0.0.100000000000000000000", false},
      {"01.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(quillmoor_ui_update::parse_semver(c.text)), c.ok) << c.text;
  // Both numbers lie above 2^63, so a signed comparison would misread them, and a plain text
  // comparison would put the one starting with 9 last.
  auto high = quillmoor_ui_update::parse_semver("10000000000000000000.0.0");
  auto low = quillmoor_ui_update::parse_semver("9999999999999999999.0.0");
  ASSERT_TRUE(high && low);
  EXPECT_TRUE(*low < *high);
  EXPECT_TRUE(crypto::compatible("18446744073709551615.0.0", "0.1.0", "18446744073709551615.0.0", 1, "1.0.0", 1));
}

}  // namespace
