/*
 * Forks one child per job and holds each at a read on a shared pipe until all have been started,
 * then gathers each answer over that child's own pipe.
 */
#include "tests/support/at_once.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace test_support {

std::vector<std::string> in_processes_at_once(int count, const std::function<std::string(int)>& job) {
  int gate[2];
  EXPECT_EQ(pipe(gate), 0);
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < count; ++i) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // A write end left open here would keep the gate from reaching its end, for this child and
      // its siblings.
      close(gate[1]);
      close(report[0]);
      char byte;
      (void)!read(gate[0], &byte, 1);  // the end of the file lets all go
      std::string answer = job(i);
      (void)!write(report[1], answer.data(), answer.size());
      _exit(0);
    }
    close(report[1]);
    children.emplace_back(pid, report[0]);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<std::string> answers;
  for (auto [pid, out] : children) {
    std::string answer;
    char buffer[512];
    // Drained before the wait, since a child whose answer overfills the pipe cannot exit until
    // someone reads it.
    for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += " (the process did not end normally)";
    answers.push_back(answer);
  }
  return answers;
}

}  // namespace test_support
