#include "platform/crypto/ed25519.hpp"

#include <openssl/bn.h>
#include <sodium.h>

#include <memory>

namespace platform::crypto::ed25519 {
namespace {

bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn bn() { return Bn(BN_new(), &BN_free); }

}  // namespace

// libsodium only answers whether a point lies in the main subgroup; the decoding alone is done here, with
// arithmetic modulo p = 2^255 - 19: y must be below p, and x^2 = (y^2 - 1) / (d y^2 + 1) must be a square,
// other than 0 when the sign bit asks for a negative x.
bool decodes_as_point(std::string_view public_key) {
  if (public_key.size() != 32) return false;
  unsigned char little[32];
  for (size_t i = 0; i < 32; ++i) little[i] = static_cast<unsigned char>(public_key[i]);
  bool x_negative = (little[31] & 0x80) != 0;
  little[31] &= 0x7F;
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  Bn p = bn(), y = bn(), d = bn(), t = bn(), u = bn(), v = bn(), x2 = bn(), e = bn();
  if (!ctx || !p || !y || !d || !t || !u || !v || !x2 || !e) return false;
  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  if (!BN_set_bit(p.get(), 255) || !BN_sub_word(p.get(), 19)) return false;
  if (!BN_lebin2bn(little, 32, y.get())) return false;
  if (BN_cmp(y.get(), p.get()) >= 0) return false;
  if (!BN_set_word(t.get(), 121666) || !BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get())) return false;
  if (!BN_set_word(d.get(), 121665) || !BN_sub(d.get(), p.get(), d.get()) ||
      !BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()))
    return false;
  // u = y^2 - 1, v = d y^2 + 1
  if (!BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get())) return false;
  if (!BN_copy(u.get(), t.get()) || !BN_mod_sub(u.get(), u.get(), BN_value_one(), p.get(), ctx.get())) return false;
  if (!BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get()) ||
      !BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get()))
    return false;
  // v is never 0, since d is no square.
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get()) ||
      !BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get()))
    return false;
  if (BN_is_zero(x2.get())) return !x_negative;
  // Euler's criterion: x2^((p - 1) / 2) is 1 exactly for squares.
  if (!BN_copy(e.get(), p.get()) || !BN_sub_word(e.get(), 1) || !BN_rshift1(e.get(), e.get()) ||
      !BN_mod_exp(t.get(), x2.get(), e.get(), p.get(), ctx.get()))
    return false;
  return BN_is_one(t.get());
}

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
