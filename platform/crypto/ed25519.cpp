#include "platform/crypto/ed25519.hpp"

#include <sodium.h>

namespace platform::crypto::ed25519 {
namespace {

bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool valid_public_key(std::string_view public_key) {
  return ready() && public_key.size() == crypto_sign_PUBLICKEYBYTES &&
         crypto_core_ed25519_is_valid_point(bytes(public_key)) == 1;
}

bool verify(std::string_view message, std::string_view signature, std::string_view public_key) {
  if (!ready() || signature.size() != crypto_sign_BYTES || !valid_public_key(public_key)) return false;
  // libsodium refuses a non-canonical S and a small-order R or key here.
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(), bytes(public_key)) == 0;
}

KeyPair generate() {
  ready();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair{std::string(reinterpret_cast<char*>(pk), sizeof pk),
               std::string(reinterpret_cast<char*>(sk), sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return pair;
}

std::string sign(std::string_view message, std::string_view secret_key) {
  if (!ready() || secret_key.size() != crypto_sign_SECRETKEYBYTES) return {};
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, bytes(message), message.size(), bytes(secret_key));
  return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

}  // namespace platform::crypto::ed25519
