/*
 * Starts a child with posix_spawnp, collects its two outputs through pipes and reaps it. Control
 * passes from set-up and spawn to a poll loop that reads until both pipes end, then to a wait for
 * the exit status. Both loops check the deadline and the program's stop request, and the flag that
 * records a kill changes how each of them waits. Once the child has started, the call returns an
 * Outcome, not an error.
 */
#include "platform/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/tasks/pool.hpp"

extern char** environ;

namespace platform::process {

namespace {

// Owns one descriptor; -1 means none. Closing resets it, so closing early and again in the
// destructor is harmless, and the read loop takes a negative value as a finished stream.
struct Fd {
  int fd = -1;
  ~Fd() { close_now(); }
  void close_now() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile, which would
  // hold the pipe open. The copies that dup2 makes as 1 and 2 in the child do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

}  // namespace

Expected<Outcome, std::string> run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return unexpected(std::string("no program given"));
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return unexpected(std::string(std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and no blocked signals, whatever this thread has.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  // The pointers refer to the caller's strings, which need only last until the spawn call returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must give up its write ends, or the reads below would never see the end of the
  // streams.
  out_w.close_now();
  err_w.close_now();
  // posix_spawnp returns its error code instead of setting errno.
  if (spawned != 0) return unexpected(std::string(std::strerror(spawned)));

  Outcome outcome;
  using Clock = std::chrono::steady_clock;
  const auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
  bool killed = false;
  // The program quitting ends the child as its time limit would, so that no task keeps the quit waiting.
  std::stop_token quitting = tasks::stopping();
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  Fd* sources[2] = {&out_r, &err_r};
  char buffer[16384];
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    // Without a time limit this is a constant second, so it never runs out, yet the loop still
    // wakes to notice a quit.
    auto left = options.timeout ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                                : std::chrono::milliseconds(1000);
    if ((left.count() <= 0 || quitting.stop_requested()) && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
      // A kill caused by quitting alone is not reported as a time-out.
      outcome.timed_out = left.count() <= 0;
    }
    pollfd fds[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (sources[i]->fd < 0) continue;
      fds[n] = {sources[i]->fd, POLLIN, 0};
      // Closed streams are left out of the poll set, so this maps a poll slot back to its stream:
      // with only the error pipe open, slot 0 is stream 1.
      which[n++] = i;
    }
    // After the kill, a grandchild may still hold the pipes open: stop reading soon after.
    int wait_ms = killed ? 200 : static_cast<int>(std::min<int64_t>(left.count(), 1000));
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Before a kill, an idle poll just goes round to check the clock again; after one, it ends
      // the reading.
      if (killed) break;
      continue;
    }
    for (int k = 0; k < n; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        sources[which[k]]->close_now();
        continue;
      }
      std::string& sink = *sinks[which[k]];
      // Reading goes on past the limit so that the child does not block on a full pipe. With a
      // limit of 10 and 8 bytes kept, a read of 5 adds 2.
      size_t room = sink.size() < options.max_output ? options.max_output - sink.size() : 0;
      sink.append(buffer, std::min(room, static_cast<size_t>(got)));
    }
  }
  int status = 0;
  for (;;) {
    // A killed child is waited for without a time limit; otherwise the call returns 0 at once
    // while the child runs, and the loop looks again after 10 ms.
    pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return outcome;
    if (done == 0) {
      // Both outputs closed but the child lives on: wait for it within the same time limit.
      bool late = Clock::now() >= deadline;
      if (late || quitting.stop_requested()) {
        ::kill(pid, SIGKILL);
        killed = true;
        outcome.timed_out = late;
      } else {
        ::poll(nullptr, 0, 10);
      }
    }
  }
  if (!killed && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

}  // namespace platform::process
