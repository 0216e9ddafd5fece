/*
 * Makes P-256 keys and X.509 certificates with OpenSSL and turns certificates into PEM text. A
 * chain is built from the top: an authority is made first, without an issuer, and then passed with
 * its key to sign a server certificate. Every OpenSSL result that is checked goes through one
 * helper that throws.
 */
#include "tests/support/test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace test_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context supplies the issuer and subject for values that are derived from them. X509_add_ext
// stores a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext && X509_add_ext(cert, ext, -1), "extension");
  X509_EXTENSION_free(ext);
}

}  // namespace

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key, "key");
  return key;
}

// Pass issuer and issuer_key together or leave both null, since the first sets the issuer's name
// and the second the signature.
X509* new_certificate(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial,
                      const std::string& alt_name) {
  X509* cert = X509_new();
  check(cert, "certificate");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Offsets are seconds from now; the start in the past allows for a clock that runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(cert, key);
  X509* signer = issuer ? issuer : cert;
  if (issuer) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
  } else {
    // digitalSignature too, for an authority that serves the handshake itself.
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign");
    // "hash" is computed from the certificate's public key, so the key has to be set before this.
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  }
  if (!alt_name.empty()) add_extension(cert, signer, NID_subject_alt_name, alt_name.c_str());
  // Signing comes last because the signature covers all the fields and extensions above. X509_sign
  // returns the signature's size, or 0 on failure.
  check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio && PEM_write_bio_X509(bio, cert) == 1, "PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so it is copied before the BIO is freed.
  std::string out(data, static_cast<size_t>(size));
  BIO_free(bio);
  return out;
}

}  // namespace test_support
