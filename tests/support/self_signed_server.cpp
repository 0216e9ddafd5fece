#include "tests/support/self_signed_server.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <cctype>
#include <stdexcept>

namespace test_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed server: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext && X509_add_ext(cert, ext, -1), "extension");
  X509_EXTENSION_free(ext);
}

}  // namespace

struct SelfSignedServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

SelfSignedServer::SelfSignedServer(std::string body) : body_(std::move(body)), tls_(std::make_unique<Tls>()) {
  // OpenSSL writes with plain write(): a client that hangs up mid-handshake must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  check(key && cert, "key");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_set_pubkey(cert, key);
  // Its own authority, so that a client told to trust it accepts it.
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  pem_.assign(data, static_cast<size_t>(size));
  BIO_free(bio);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx, cert) == 1 && SSL_CTX_use_PrivateKey(tls_->ctx, key) == 1,
        "server context");
  X509_free(cert);
  EVP_PKEY_free(key);
  listener_.listen([this](int fd) { serve(fd); });
}

SelfSignedServer::~SelfSignedServer() = default;

std::string SelfSignedServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(listener_.port()) + std::string(path);
}

void SelfSignedServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    // The whole request, its body by its length, so that closing leaves nothing unread to reset the reply.
    std::string request;
    char buffer[4096];
    size_t end = std::string::npos, total = 0;
    while (end == std::string::npos || request.size() < total) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      if (end == std::string::npos && (end = request.find("\r\n\r\n")) != std::string::npos) {
        std::string head = request.substr(0, end);
        for (char& c : head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t at = head.find("\r\ncontent-length:");
        total = end + 4 + (at == std::string::npos ? 0 : std::stoul(head.substr(at + 17)));
      }
    }
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body_.size()) + "\r\n\r\n" + body_;
    if (end != std::string::npos) SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  listener_.release({fd});
}

}  // namespace test_support
