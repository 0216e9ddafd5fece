/*
 * Declares the steps from feed text to a Release: read_signed_feed splits the outer object,
 * verify_feed checks and opens its payload, and to_json writes either record back.
 */
#pragma once
// The signed update feed: a base32 payload holding a release record, and an Ed25519 signature over the decoded
// payload.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "ui-update/crypto.hpp"

namespace quillmoor_ui_update::feed {

// Bounds the work before decoding: 1,048,576 bytes need 1,677,722 unpadded characters, and this is
// that number rounded up to a multiple of 8.
inline constexpr size_t kMaxPayloadChars = 1'677'728;
inline constexpr size_t kMaxPayloadBytes = 1'048'576;

struct SignedFeed {
  std::string payload;
  std::string signature;
};

struct Release {
  std::string version;
  uint64_t revision = 0;
  std::string min_shell;
  std::string max_shell;
  uint32_t api_version = 0;
  std::string notes;
  std::string url;
  uint64_t size = 0;
  std::string sha256;
};

Checked<SignedFeed> read_signed_feed(std::string_view text);
Checked<SignedFeed> read_signed_feed(const platform::json::Json& value);
platform::json::Json to_json(const SignedFeed& feed);
platform::json::Json to_json(const Release& release);
// Reads the fields only; the checks on their values are in validate.
Checked<Release> parse_release(std::string_view text);

Checked<Release> verify_feed(const SignedFeed& feed, std::string_view public_key_text, std::string_view shell_version,
                             uint32_t expected_api);
Checked<void> validate(const Release& release);

}  // namespace quillmoor_ui_update::feed
