#pragma once
// An HTTPS server on 127.0.0.1 whose certificate signs itself, as a home server or a misconfigured proxy has:
// a client that trusts only the system's authorities refuses it during the handshake, one that trusts
// `certificate_pem` gets `body` as a 200 JSON reply to any request.
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/loopback_listener.hpp"

namespace test_support {

class SelfSignedServer {
 public:
  explicit SelfSignedServer(std::string body);
  ~SelfSignedServer();
  SelfSignedServer(const SelfSignedServer&) = delete;
  SelfSignedServer& operator=(const SelfSignedServer&) = delete;

  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  const std::string& certificate_pem() const { return pem_; }
  int connections() const { return listener_.accepted(); }

 private:
  struct Tls;
  void serve(int fd);

  std::string body_;
  std::string pem_;
  std::unique_ptr<Tls> tls_;
  LoopbackListener listener_;  // last, so that its threads end before the rest goes
};

}  // namespace test_support
