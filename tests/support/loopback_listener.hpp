#pragma once
// The socket side of a test server on 127.0.0.1: an ephemeral port, a thread for each connection, and a
// shutdown that wakes every wait, ends every connection and joins every thread before it returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class LoopbackListener {
 public:
  // Takes the port; connections wait in the kernel until listen().
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // Accepts connections and runs `serve` for each on its own thread. `serve` ends by releasing its socket.
  // A second call does nothing.
  void listen(std::function<void(int fd)> serve);

  // Waits until `fd` has something to read; false once the listener stops.
  bool wait_readable(int fd) const;
  // Readable once the listener stops, for waits on more than one socket.
  int wake_fd() const { return wake_[0]; }
  bool stopping() const { return stopping_; }
  int accepted() const { return accepted_; }

  // Opens another socket for a connection with `open` and has it shut down with the rest; -1, and nothing
  // opened, once the listener stops.
  int open_tracked(const std::function<int()>& open);
  // Closes the sockets and forgets them, under the lock that the shutdown takes, so that it never shuts down
  // a number that the system has handed out again.
  void release(std::initializer_list<int> fds);

 private:
  void accept_loop();

  std::function<void(int)> serve_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // written to on shutdown, so that every wait ends
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Sends all of `data`; false when the peer is gone.
bool send_all(int fd, std::string_view data);

}  // namespace test_support
