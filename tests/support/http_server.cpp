/*
 * Serves HTTP/1.1 over the connections that the loopback listener hands it. Each connection's
 * thread collects bytes until a request is complete, parses it, calls the handler and writes the
 * reply in the form the response's fields choose: raw, stalled, chunked, truncated or whole. It
 * then goes on to the next request on the same socket, or leaves through one exit that releases
 * the socket. Connections share the handler and the request counter, so the handler may run on
 * several threads at once.
 */
#include "tests/support/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/http/client.hpp"
#include "platform/text/ascii.hpp"

namespace test_support {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Every status line carries a phrase, one of our own for a code without a standard one.
std::string reason(int status) {
  std::string_view phrase = platform::http::reason_phrase(status);
  return std::string(phrase.empty() ? "Status" : phrase);
}

}  // namespace

// Parsing stores names in lower case, so only the wanted name is lowered here. With repeated
// headers the first one wins.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  std::string wanted = platform::text::ascii_lower(name);
  for (const auto& [n, v] : headers)
    if (n == wanted) return v;
  return std::nullopt;
}

// The handler is stored before listening begins, because a connection may call it at once.
HttpServer::HttpServer(Handler handler, Start start) : handler_(std::move(handler)) {
  if (start == Start::listening) start_listening();
}

void HttpServer::start_listening() {
  listener_.listen([this](int fd) { serve(fd); });
}

HttpServer::~HttpServer() = default;

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

// Bytes read beyond the current request stay in `pending`, so a client may send the next request
// before it has the reply to this one.
void HttpServer::serve(int fd) {
  std::string pending;
  // Adds what one read yields; false when the client closes, the read fails or the listener stops,
  // which ends the connection wherever it is used.
  auto fill = [&]() {
    if (!listener_.wait_readable(fd)) return false;
    char chunk[16384];
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending.append(chunk, static_cast<size_t>(got));
    return true;
  };
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) goto done;
    {
      HttpRequest request;
      std::string_view head(pending.data(), end);
      size_t line_end = head.find("\r\n");
      std::string_view first = head.substr(0, line_end);
      // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
      // "/a".
      size_t s1 = first.find(' '), s2 = first.rfind(' ');
      request.method = std::string(first.substr(0, s1));
      request.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
      // `pos` rests on the line break before each header line, hence the + 2. A head without
      // headers has no break, and the loop is skipped.
      for (size_t pos = line_end; pos != std::string_view::npos && pos < head.size();) {
        size_t next = head.find("\r\n", pos + 2);
        std::string_view line = head.substr(pos + 2, next == std::string_view::npos ? next : next - pos - 2);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
          request.headers.emplace_back(platform::text::ascii_lower(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1))));
        pos = next;
      }
      // A request without this header is taken to have no body.
      size_t length = std::stoul(request.header("content-length").value_or("0"));
      while (pending.size() < end + 4 + length)
        if (!fill()) goto done;
      request.body = pending.substr(end + 4, length);
      // Removes just this request; whatever follows is the start of the next one.
      pending.erase(0, end + 4 + length);
      // Counted before the handler runs, so the handler sees its own request included.
      ++requests_;

      HttpResponse response = handler_(request);
      if (response.raw) {
        send_all(fd, *response.raw);
        goto done;
      }
      if (response.stall == HttpResponse::Stall::before_headers) {
        // Discards input until the read fails, which is how a departed client is noticed. The
        // check after it tells that apart from the server stopping.
        while (fill()) {
        }
        if (!listener_.stopping() && response.on_client_gone) response.on_client_gone();
        goto done;
      }
      std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
      for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
      // A chunked body marks its own end, and 204 and 304 have no content, so none of these gets a
      // length. A HEAD reply does get one, though its body is not sent.
      if (response.stream)
        out += "Transfer-Encoding: chunked\r\n";
      else if (response.status != 304 && response.status != 204)
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      out += "\r\n";
      if (!send_all(fd, out)) goto done;
      if (response.stall == HttpResponse::Stall::after_headers) {
        if (response.on_held) response.on_held();
        while (fill()) {
        }
        if (!listener_.stopping() && response.on_client_gone) response.on_client_gone();
        goto done;
      }
      if (response.stream) {
        bool alive = true;
        response.stream([&](std::string_view piece) {
          // An empty piece would be written as a chunk of size 0, which ends the body, so it is
          // skipped and only the connection's state is returned.
          if (!alive || listener_.stopping() || piece.empty()) return alive && !listener_.stopping();
          char size[32];
          // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          alive = send_all(fd, size) && send_all(fd, piece) && send_all(fd, "\r\n");
          return alive && !listener_.stopping();
        });
        if (!alive || !send_all(fd, "0\r\n\r\n")) goto done;
      } else if (response.truncate_at) {
        // The head has already announced the full size: with a body of 100 bytes and a limit of
        // 10, the client gets 10 and then the close.
        send_all(fd, std::string_view(response.body).substr(0, *response.truncate_at));
        goto done;
      } else if (request.method != "HEAD" && !send_all(fd, response.body)) {
        goto done;
      }
      if (platform::text::ascii_lower(request.header("connection").value_or("")) == "close") goto done;
    }
  }
done:
  listener_.release({fd});
}

}  // namespace test_support
