#pragma once
// An HTTP CONNECT proxy on 127.0.0.1 that ends TLS itself, for tests of HTTPS clients. It trusts a
// certificate authority made for the test, issues a certificate for one host name, and forwards the plain
// HTTP inside each tunnel to a server on loopback, whatever port the tunnel asked for.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace test_support {

class TlsProxy {
 public:
  TlsProxy(std::string host, uint16_t backend_port);
  ~TlsProxy();
  TlsProxy(const TlsProxy&) = delete;
  TlsProxy& operator=(const TlsProxy&) = delete;

  std::string proxy_url() const;                                // "http://127.0.0.1:<port>"
  const std::string& authority_pem() const { return ca_pem_; }  // trust this, and nothing else
  std::vector<std::string> targets() const;                     // CONNECT targets in arrival order

 private:
  struct Tls;
  void serve(int fd);
  void tunnel(int fd, int& backend);

  std::string host_;
  uint16_t backend_port_;
  std::string ca_pem_;
  std::unique_ptr<Tls> tls_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  LoopbackListener listener_;  // last, so that its threads end before the rest goes
};

}  // namespace test_support
