/*
 * Owns the listening socket, the accepting thread and one thread for each connection. The accept
 * loop records each new socket and starts its thread, which runs the given function and hands the
 * socket back through release(). One mutex guards the list of open sockets, and a pipe wakes
 * waiting threads at shutdown.
 */
#include "tests/support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace test_support {

LoopbackListener::LoopbackListener() {
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reports.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind on loopback");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

// The order matters. The wake byte is not read by the waits here, so the pipe stays readable for
// all of them. The acceptor is joined first, so no socket or thread is added afterwards; the lock
// is dropped before the joins, because connection threads need it in release().
LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  char byte = 1;
  (void)!write(wake_[1], &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackListener::listen(std::function<void(int)> serve) {
  if (acceptor_.joinable()) return;
  if (::listen(listen_fd_, 64) != 0) throw std::runtime_error("cannot listen on loopback");
  serve_ = std::move(serve);
  acceptor_ = std::thread([this] { accept_loop(); });
}

bool LoopbackListener::wait_readable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Stopping wins over data that is ready at the same time.
    if (ready < 0 || fds[1].revents) return false;
    return true;
  }
}

void LoopbackListener::accept_loop() {
  while (wait_readable(listen_fd_)) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard lock(mutex_);
    // Tracked before its thread starts, so that release() finds it in the list.
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve_(fd); });
  }
}

int LoopbackListener::open_tracked(const std::function<int()>& open) {
  std::lock_guard lock(mutex_);
  // Checked under the lock: a socket is either listed before the destructor shuts the list down,
  // or not opened.
  if (stopping_) return -1;
  int fd = open();
  if (fd >= 0) fds_.push_back(fd);
  return fd;
}

void LoopbackListener::release(std::initializer_list<int> fds) {
  std::lock_guard lock(mutex_);
  for (int fd : fds) {
    if (fd < 0) continue;
    std::erase(fds_, fd);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // May send only part, hence the loop. MSG_NOSIGNAL makes a closed peer an error here instead
    // of a SIGPIPE.
    ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace test_support
