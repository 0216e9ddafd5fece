#include "tests/support/self_signed_server.hpp"

#include <openssl/ssl.h>
#include <signal.h>

#include <cctype>
#include <stdexcept>

#include "tests/support/test_certificates.hpp"

namespace test_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed server: ") + what);
}

}  // namespace

struct SelfSignedServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

SelfSignedServer::SelfSignedServer(std::string body) : body_(std::move(body)), tls_(std::make_unique<Tls>()) {
  // OpenSSL writes with plain write(): a client that hangs up mid-handshake must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  // Its own authority, so that a client told to trust it accepts it.
  EVP_PKEY* key = new_key();
  X509* cert = new_certificate("127.0.0.1", key, nullptr, nullptr, 1, "IP:127.0.0.1");
  pem_ = pem(cert);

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
