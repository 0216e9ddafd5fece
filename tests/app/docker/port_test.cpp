#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/docker/docker.hpp"
#include "platform/net/tcp.hpp"

namespace {

// A socket descriptor that closes itself.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void close() {
    ::close(fd);
    fd = -1;
  }
};

sockaddr_in any_address(uint16_t port, in_addr_t host) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(host);
  address.sin_port = htons(port);
  return address;
}

// Serves one connection on a port of the system's choice and closes it from the server side first, as a
// service does after its answer, then stops listening. The server's end of that connection stays in TIME_WAIT
// on the port for a minute; nothing listens there any more. Answers the port.
uint16_t port_left_in_time_wait() {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  EXPECT_EQ(::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  auto address = any_address(0, INADDR_ANY);
  EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener.fd, 1), 0);
  socklen_t size = sizeof address;
  EXPECT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  uint16_t port = ntohs(address.sin_port);

  Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto loopback = any_address(port, INADDR_LOOPBACK);
  EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  Fd served(::accept(listener.fd, nullptr, nullptr));
  EXPECT_GE(served.fd, 0);
  served.close();
  char byte = 0;
  EXPECT_EQ(::recv(client.fd, &byte, 1, 0), 0);  // the server's close has arrived
  client.close();
  listener.close();
  return port;
}

TEST(PortProbe, APortHeldOnlyByClosedConnectionsIsFree) {
  uint16_t port = port_left_in_time_wait();
  {
    // The fixture holds: a bind that does not allow reuse still meets the old connection.
    Fd plain(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = any_address(port, INADDR_ANY);
    ASSERT_NE(::bind(plain.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(errno, EADDRINUSE);
  }
  EXPECT_EQ(platform::net::probe_bind_any(port), port);
  EXPECT_EQ(tidewell_app_lib::docker::free_host_port(port), port);
}

TEST(PortProbe, APortWithAListenerIsTaken) {
  for (bool reuse : {false, true}) {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    if (reuse) {
      ASSERT_EQ(::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    }
    auto address = any_address(0, INADDR_ANY);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    uint16_t port = ntohs(address.sin_port);
    EXPECT_EQ(platform::net::probe_bind_any(port), std::nullopt) << "reuse " << reuse;
    EXPECT_NE(tidewell_app_lib::docker::free_host_port(port), port) << "reuse " << reuse;
  }
}

}  // namespace
