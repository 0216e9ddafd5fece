#pragma once
// Ed25519 over libsodium, in the strict form: canonical S, and neither the key nor R of small order.
#include <string>
#include <string_view>

namespace platform::crypto::ed25519 {

struct KeyPair {
  std::string public_key;  // 32 bytes
  std::string secret_key;  // 64 bytes (seed followed by the public key)
};

// True when the 32 bytes decode as a compressed Edwards point (RFC 8032 5.1.3), of whatever order.
bool decodes_as_point(std::string_view public_key);
// True when the 32 bytes are a point of the main subgroup (so not of small order).
bool valid_public_key(std::string_view public_key);
// Strict verification; false for keys or signatures of the wrong length.
bool verify(std::string_view message, std::string_view signature, std::string_view public_key);

KeyPair generate();
// The secret key as `generate` gives it; answers a 64-byte signature.
std::string sign(std::string_view message, std::string_view secret_key);

}  // namespace platform::crypto::ed25519
