#pragma once
// Keys and certificates made for one test run, for the loopback TLS servers of the tests. Failures throw.
#include <openssl/types.h>

#include <string>

namespace test_support {

// A new P-256 key; the caller frees it.
EVP_PKEY* new_key();

// A certificate for `name` with `key`, valid from an hour ago for a day; the caller frees it. Without an issuer it
// signs itself and is an authority, which may also serve as a server's own certificate; with one it is a server
// certificate that `issuer_key` signs. `alt_name` (such as "DNS:host" or "IP:127.0.0.1") is its subject
// alternative name, when given.
X509* new_certificate(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial,
                      const std::string& alt_name);

// The certificate in PEM text.
std::string pem(X509* cert);

}  // namespace test_support
