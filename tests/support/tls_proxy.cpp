/*
 * Acts as an HTTP proxy that ends the client's TLS itself. A connection asks for a tunnel with
 * CONNECT, gets a 200, and then shakes hands with a certificate made for the configured host and
 * signed by a fresh authority. The decrypted bytes go to a plain backend on loopback, and its
 * replies return encrypted. Requested targets are collected under a mutex, since tunnels run on
 * separate threads.
 */
#include "tests/support/tls_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/test_certificates.hpp"

namespace test_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test authority: ") + what);
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connect_loopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

struct TlsProxy::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

TlsProxy::TlsProxy(std::string host, uint16_t backend_port)
    : host_(std::move(host)), backend_port_(backend_port), tls_(std::make_unique<Tls>()) {
  // OpenSSL writes with plain write(): a client that hangs up mid-reply must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* ca_key = new_key();
  X509* ca = new_certificate("Quillmoor Test Authority", ca_key, nullptr, nullptr, 1, "");
  EVP_PKEY* leaf_key = new_key();
  X509* leaf = new_certificate(host_, leaf_key, ca, ca_key, 2, "DNS:" + host_);
  ca_pem_ = pem(ca);
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx, leaf) == 1 && SSL_CTX_use_PrivateKey(tls_->ctx, leaf_key) == 1,
        "server context");
  // The context holds its own references to the leaf certificate and key, and the authority's PEM
  // text is already copied, so all four can be freed.
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);

  // Listening starts last, because a connection thread uses the TLS context right away.
  listener_.listen([this](int fd) { serve(fd); });
}

TlsProxy::~TlsProxy() = default;

std::string TlsProxy::proxy_url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

std::vector<std::string> TlsProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

// tunnel() returns from several places; `backend` is passed by reference so that both sockets are
// released here whichever way it ends. If it is still -1, release() skips it.
void TlsProxy::serve(int fd) {
  int backend = -1;
  tunnel(fd, backend);
  listener_.release({backend, fd});
}

void TlsProxy::tunnel(int fd, int& backend) {
  // The CONNECT request head, byte by byte so that nothing of the TLS handshake is read with it.
  std::string head;
  char c;
  // The head is capped at 8192 bytes, so a client that does not finish it cannot make it grow
  // without end.
  while (head.size() < 8192 && !head.ends_with("\r\n\r\n")) {
    if (recv(fd, &c, 1, 0) != 1) return;
    head += c;
  }
  std::string first = head.substr(0, head.find("\r\n"));
  if (!first.starts_with("CONNECT ")) {
    send_all(fd, "HTTP/1.1 405 Method Not Allowed\r\ncontent-length: 0\r\n\r\n");
    return;
  }
  // In "CONNECT a.b:443 HTTP/1.1" the target starts at 8 and the next space is at 15, which gives
  // the 7 characters "a.b:443".
  std::string target = first.substr(8, first.find(' ', 8) - 8);
  {
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  // The target is only recorded: the connection goes to the configured backend port whatever name
  // was asked for. Opening it through the listener lets a shutdown end it too.
  backend = listener_.open_tracked([this] { return connect_loopback(backend_port_); });
  if (backend < 0 || !send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) return;
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    char buffer[16384];
    for (bool open = true; open && !listener_.stopping();) {
      pollfd fds[3] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
      // Bytes that OpenSSL has already decrypted do not make the socket readable, so polling then
      // could wait forever. When poll is skipped, `revents` stays 0 and only the client's side is
      // handled in this round.
      if (SSL_pending(ssl) == 0 && poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents) break;
      if (SSL_pending(ssl) > 0 || fds[0].revents) {
        // A read that merely wants more input keeps the tunnel open; another failure or the
        // client's close ends it.
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0)
          open = send_all(backend, std::string_view(buffer, static_cast<size_t>(n)));
        else if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ)
          open = false;
      }
      if (open && fds[1].revents) {
        ssize_t n = recv(backend, buffer, sizeof buffer, 0);
        // Zero bytes mean that the backend has closed, which ends the tunnel as an error does.
        open = n > 0 && SSL_write(ssl, buffer, static_cast<int>(n)) == static_cast<int>(n);
      }
    }
    // Tells the client that the stream ended on purpose and was not cut off.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace test_support
