/*
 * Holds the process-wide proxy setting behind a mutex, turns free text into a checked proxy URL,
 * and searches the system for a proxy. The search reads environment variables first and then runs
 * gsettings, parsing the text it prints. What the search finds is only returned: it is neither
 * stored as the process setting nor normalised on the way.
 */
#include "platform/http/proxy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/url/url.hpp"

extern char** environ;

namespace platform::http {
namespace {

std::mutex proxy_mutex;
std::optional<std::string> process_proxy;

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Runs a program with arguments and returns what it wrote to standard output, or nullopt when it fails to
// start, exits non-zero or outlives `limit`.
std::optional<std::string> run_captured(const char* program, char* const argv[], std::chrono::milliseconds limit) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends from leaking into spawned programs. The copy that dup2 puts on
  // the child's standard output does not carry the flag, so that one stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or the read below would never see end of file after
  // the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  for (;;) {
    // Recomputed on each pass, so the limit bounds the whole read and not each wait: 1.5 s into a
    // 2 s limit, poll gets at most 500 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char chunk[4096];
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(chunk, static_cast<size_t>(got));
    // More than 1 MiB of output is handled like a timeout: the child is killed and its output
    // dropped, which bounds the memory used.
    if (out.size() > (1 << 20)) {
      timed_out = true;
      break;
    }
  }
  close(fds[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  // The child is reaped on the killed path too, so that no zombie is left behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Reads `gsettings list-recursively` output: "schema key value" per line, strings in single quotes.
std::map<std::string, std::string> parse_settings(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    // Only the first two spaces split the line, so a value may contain spaces.
    // "org.gnome.system.proxy.http port 8080" gives the key "org.gnome.system.proxy.http port" and
    // the value "8080".
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    std::string value = trim(std::string_view(line).substr(b + 1));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    values[line.substr(0, a) + " " + line.substr(a + 1, b - a - 1)] = value;
  }
  return values;
}

std::optional<std::string> desktop_proxy() {
  char program[] = "gsettings", verb[] = "list-recursively", schema[] = "org.gnome.system.proxy";
  char* argv[] = {program, verb, schema, nullptr};
  auto out = run_captured(program, argv, std::chrono::seconds(2));
  if (!out) return std::nullopt;
  auto values = parse_settings(*out);
  // A missing key reads as an empty string through operator[], so an absent mode counts as not
  // manual.
  if (values["org.gnome.system.proxy mode"] != "manual") return std::nullopt;
  // Settings group, then the scheme used to reach that proxy. The "https" group names a proxy for
  // HTTPS traffic that is itself spoken to over plain HTTP.
  const std::pair<const char*, const char*> kinds[] = {{"https", "http"}, {"http", "http"}, {"socks", "socks5"}};
  for (auto [kind, scheme] : kinds) {
    std::string prefix = std::string("org.gnome.system.proxy.") + kind + " ";
    std::string host = trim(values[prefix + "host"]);
    std::string port = trim(values[prefix + "port"]);
    // An incomplete entry or port 0 passes the search on to the next kind.
    if (host.empty() || port.empty() || port == "0" || port.find_first_not_of("0123456789") != std::string::npos)
      continue;
    bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return std::string(scheme) + "://" + (ipv6 ? "[" + host + "]" : host) + ":" + port;
  }
  return std::nullopt;
}

}  // namespace

void set_proxy_url(std::optional<std::string> url) {
  std::lock_guard lock(proxy_mutex);
  process_proxy = std::move(url);
}

// Returns a copy taken under the lock, so it stays valid when another thread replaces the setting.
std::optional<std::string> proxy_url() {
  std::lock_guard lock(proxy_mutex);
  return process_proxy;
}

std::optional<std::string> normalize_proxy_url(std::string_view text) {
  std::string value = trim(text);
  if (value.empty()) return std::nullopt;
  // Must come before parsing, because in "proxy:3128" the host could be taken for a scheme.
  if (value.find("://") == std::string::npos) value = "http://" + value;
  auto url = url::Url::parse(value);
  if (!url) return std::nullopt;
  std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") return std::nullopt;
  if (url->hostname().empty()) return std::nullopt;
  return url->href();
}

std::optional<std::string> environment_proxy() {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    const char* value = std::getenv(name);
    if (value && !trim(value).empty()) return trim(value);
  }
  return std::nullopt;
}

std::optional<std::string> detect_system_proxy() {
  // A variable that is set wins even if its text is no usable proxy, and gsettings is then not
  // started.
  if (auto from_environment = environment_proxy()) return from_environment;
  return desktop_proxy();
}

}  // namespace platform::http
