#include "platform/http/client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "build_config.hpp"
#include "platform/tasks/pool.hpp"
#include "platform/text/ascii.hpp"
#include "platform/url/host.hpp"
#include "platform/url/url.hpp"

namespace platform::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// One client's transfer handle on one thread, driven through a multi handle of its own: the multi handle keeps
// the live connections between requests, and its poll can be woken from another thread by a stop request.
struct Handles {
  std::unique_ptr<CURLM, MultiDeleter> multi;  // declared first, so that the easy handle goes before it
  std::unique_ptr<CURL, EasyDeleter> easy;
};

std::atomic<uint64_t> next_client_id{1};
std::mutex live_mutex;
std::unordered_set<uint64_t> live_clients;

// This thread's handles for a client. Handles of clients that no longer exist are dropped on the way.
Handles* handles_for(uint64_t id) {
  thread_local std::unordered_map<uint64_t, Handles> all;
  {
    std::lock_guard lock(live_mutex);
    for (auto it = all.begin(); it != all.end();) it = live_clients.count(it->first) ? std::next(it) : all.erase(it);
  }
  Handles& h = all[id];
  if (!h.multi) h.multi.reset(curl_multi_init());
  if (!h.easy) h.easy.reset(curl_easy_init());
  if (!h.multi || !h.easy) return nullptr;
  return &h;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One hop of an exchange: one request and the reply that libcurl reads for it.
struct Transfer {
  const Request& request;
  CURL* handle = nullptr;
  bool follows = false;  // a redirect reply is followed, not the response
  Response response = {};
  int current_status = 0;
  // The final reply's head has arrived; what fails after it is a failure of its body.
  bool head_done = false;
  bool at_status_line = true;  // the next head line starts a reply: the first, or the one after an interim reply
  // The value of the reply's first Location line that is not blank, as libcurl would take it.
  std::optional<std::string> location = {};
  // A redirect reply that ended at its head, and the target it leads to, resolved against the request's
  // address; whether it is followed is the exchange's decision.
  std::optional<std::string> redirect_target = {};
  bool ended_at_head = false;  // a failure status whose body the request does not read
  size_t received = 0;
  bool too_large = false;
  bool stopped_by_reader = false;
  bool cancelled = false;
  std::stop_token quitting = tasks::stopping();
};

// The caller's stop, or the program quitting: no transfer keeps a task alive that the quit waits for.
bool stop_requested(const Request& request, const std::stop_token& quitting) {
  return request.stop.stop_requested() || quitting.stop_requested();
}

bool success_status(int status) { return status >= 200 && status <= 299; }

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed URL, or empty when it has none.
std::string url_part(CURLU* u, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// The host of a parsed URL as one name for one host: an IPv6 address in its one standard text, so that two
// spellings of one address are one host. Empty when it has none or cannot be put so.
std::string canonical_host(CURLU* u) {
  std::string host = platform::text::ascii_lower(url_part(u, CURLUPART_HOST));
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return host;
  in6_addr address{};
  char text[INET6_ADDRSTRLEN] = {0};
  std::string literal = host.substr(1, host.size() - 2);
  if (inet_pton(AF_INET6, literal.c_str(), &address) != 1 || !inet_ntop(AF_INET6, &address, text, sizeof text))
    return {};
  std::string zone = url_part(u, CURLUPART_ZONEID);
  return "[" + std::string(text) + (zone.empty() ? "" : "%" + zone) + "]";
}

// Why a redirect to `target`, as libcurl resolved it, may not be followed from `from`; nullopt when it may.
// Only HTTP and HTTPS are followed; with `same_origin`, only to the same scheme, host and port. A target that
// does not parse counts as elsewhere, and so does one without a host.
std::optional<std::string> refused_redirect(const std::string& from, const std::string& target, bool same_origin) {
  std::unique_ptr<CURLU, UrlDeleter> a(curl_url()), b(curl_url());
  bool parsed = a && b && curl_url_set(a.get(), CURLUPART_URL, from.c_str(), 0) == CURLUE_OK &&
                curl_url_set(b.get(), CURLUPART_URL, target.c_str(), 0) == CURLUE_OK;
  std::string scheme = parsed ? platform::text::ascii_lower(url_part(b.get(), CURLUPART_SCHEME)) : "";
  if (scheme != "http" && scheme != "https") return "redirect to a non-HTTP address refused";
  if (!same_origin) return std::nullopt;
  auto origin_of = [](CURLU* u) {
    return platform::text::ascii_lower(url_part(u, CURLUPART_SCHEME)) + "://" + canonical_host(u) + ":" +
           url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  };
  std::string target_host = url_part(b.get(), CURLUPART_HOST);
  if (!canonical_host(b.get()).empty() && origin_of(a.get()) == origin_of(b.get())) return std::nullopt;
  std::string shown = url_part(b.get(), CURLUPART_SCHEME) + "://" + target_host;
  if (std::string port = url_part(b.get(), CURLUPART_PORT); !port.empty()) shown += ":" + port;
  return "redirect to another host refused: " + shown;
}

// The final reply's head is complete: the announced length, then what the caller hears of it.
size_t on_final_head(Transfer* t, size_t line_size) {
  t->head_done = true;
  if (!t->request.read_failure_body && !success_status(t->current_status)) {
    if (t->request.on_status) t->request.on_status(t->current_status);
    t->ended_at_head = true;
    return 0;
  }
  // An announced length above the limit fails before a byte of the body is read. A coded body's length
  // says nothing about its decoded size.
  auto coding = t->response.header("content-encoding");
  auto length = t->response.header("content-length");
  if (length && (!coding || platform::text::ascii_lower(*coding) == "identity")) {
    char* end = nullptr;
    errno = 0;
    unsigned long long announced = std::strtoull(length->c_str(), &end, 10);
    bool parsed = !length->empty() && end && *end == '\0' && errno == 0 && (*length)[0] != '-';
    if ((parsed && announced > t->request.max_body_bytes) || (!parsed && errno == ERANGE)) {
      t->too_large = true;
      return 0;
    }
  }
  if (t->request.on_status) t->request.on_status(t->current_status);
  return line_size;
}

// The address a Location value leads to from `base`, resolved by libcurl's own URL parser as a followed
// redirect is; the value as it stands when it does not resolve, which no check lets through.
std::string resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return location;
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return location;
  // A name written in Unicode is followed in its ASCII form, the one its origin is judged by.
  std::string host = url_part(u.get(), CURLUPART_HOST);
  bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii)
    if (auto name = platform::url::detail::parse_host(host, false); name && name->front() != '[')
      curl_url_set(u.get(), CURLUPART_HOST, name->c_str(), 0);
  std::string resolved = url_part(u.get(), CURLUPART_URL);
  return resolved.empty() ? location : resolved;
}

// The end of a head, with libcurl's own reading of its status line. A redirect reply with a target ends
// here, its body unread however large or slow it would be: the exchange decides whether to follow it, and
// only the final reply reaches the caller.
size_t on_head_end(Transfer* t, size_t line_size) {
  long code = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
  t->current_status = static_cast<int>(code);
  if (t->current_status < 200) {  // an interim reply; the real one follows
    t->at_status_line = true;
    return line_size;
  }
  // A 304 answers a conditional request; it leads nowhere. A redirect status without a target is the response.
  if (t->follows && t->current_status >= 300 && t->current_status < 400 && t->current_status != 304 && t->location) {
    char* url = nullptr;
    curl_easy_getinfo(t->handle, CURLINFO_EFFECTIVE_URL, &url);
    t->redirect_target = resolve_location(url ? url : t->request.url, *t->location);
    return 0;
  }
  return on_final_head(t, line_size);
}

bool space_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// libcurl's reading of a Location line: the name and its colon with nothing between, the value without the
// spaces around it. An empty value leads nowhere, and a later line may still give one.
std::optional<std::string> location_value(std::string_view line) {
  constexpr std::string_view name = "location:";
  if (line.size() < name.size() || platform::text::ascii_lower(line.substr(0, name.size())) != name)
    return std::nullopt;
  line.remove_prefix(name.size());
  while (!line.empty() && space_char(line.front())) line.remove_prefix(1);
  while (!line.empty() && space_char(line.back())) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (t->at_status_line) {
    // A reply begins (the first, or the one after an interim reply); only the final one's headers count.
    t->at_status_line = false;
    t->response.headers.clear();
    t->location.reset();
    return line.size();
  }
  if (line == "\r\n" || line == "\n") return on_head_end(t, line.size());
  if (!t->location) t->location = location_value(line);
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t->response.headers.emplace_back(platform::text::ascii_lower(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
  return line.size();
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (stop_requested(t->request, t->quitting)) {
    t->cancelled = true;
    return 0;
  }
  if (length > t->request.max_body_bytes - t->received) {
    t->too_large = true;
    return 0;
  }
  t->received += length;
  if (t->request.on_body) {
    if (!t->request.on_body(std::string_view(data, length))) {
      t->stopped_by_reader = true;
      return 0;
    }
  } else {
    t->response.body.append(data, length);
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (stop_requested(t->request, t->quitting)) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

// Runs one transfer to its end. A stop request wakes the wait at once, whatever the transfer is waiting for.
CURLcode perform(Handles& h, Transfer& t) {
  CURLM* multi = h.multi.get();
  if (curl_multi_add_handle(multi, h.easy.get()) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  {
    auto wake = [multi] { curl_multi_wakeup(multi); };
    std::stop_callback on_stop(t.request.stop, wake);
    std::stop_callback on_quit(t.quitting, wake);
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (!running) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
          if (message->msg == CURLMSG_DONE) result = message->data.result;
        break;
      }
      if (stop_requested(t.request, t.quitting)) {
        t.cancelled = true;
        break;
      }
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  curl_multi_remove_handle(multi, h.easy.get());
  return result;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string form_encode(std::string_view s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

void set_header(Request& request, std::string name, std::string value) {
  for (auto& [n, v] : request.headers)
    if (platform::text::ascii_lower(n) == platform::text::ascii_lower(name)) {
      v = std::move(value);
      return;
    }
  request.headers.emplace_back(std::move(name), std::move(value));
}

// A header line is sent as it is written: a CR or LF would end it and start one of the writer's choosing, a
// NUL would cut it short, and no other control character belongs in a field value either (RFC 9110 allows
// visible characters, bytes above 0x7F, spaces and tabs). No value that reaches a request (a credential, a
// token a server handed out, a setting) may carry one, whoever set it.
bool safe_header_text(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// A header name, or a method, is an RFC 9110 token.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(ch) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string> unsafe_request(const Request& request, const std::string& user_agent) {
  if (!is_token(request.method)) return "invalid HTTP method";
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return "invalid HTTP header name";
    if (!safe_header_text(value)) return "invalid HTTP header value: " + name;
  }
  if (!safe_header_text(user_agent)) return std::string("invalid HTTP header value: User-Agent");
  return std::nullopt;
}

// The hosts that go direct past every proxy: the no-proxy list that libcurl is given, and the same hosts as
// `loopback_host` knows them.
constexpr const char* kNoProxy = "localhost,127.0.0.0/8,::1";
bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (host.substr(0, 4) != "127.") return false;
  return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

void set_form(Request& request, const std::vector<std::pair<std::string, std::string>>& fields) {
  request.body.clear();
  for (const auto& [name, value] : fields) {
    if (!request.body.empty()) request.body += '&';
    request.body += form_encode(name) + "=" + form_encode(value);
  }
  if (request.method == "GET") request.method = "POST";
  set_header(request, "Content-Type", "application/x-www-form-urlencoded");
}

void set_json(Request& request, std::string json_text) {
  request.body = std::move(json_text);
  if (request.method == "GET") request.method = "POST";
  set_header(request, "Content-Type", "application/json");
}

std::optional<std::string> Response::header(std::string_view name) const {
  std::string wanted = platform::text::ascii_lower(name);
  for (const auto& [n, v] : headers)
    if (n == wanted) return v;
  return std::nullopt;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string status_error(int status) {
  std::string text = "HTTP status " + std::to_string(status);
  if (auto phrase = reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
  return text;
}

std::string default_user_agent() {
  return std::string("Mozilla/5.0 (compatible; Quillmoor/") + build_config::version + ")";
}

Client::Client(ClientOptions options)
    : user_agent_(std::move(options.user_agent)),
      proxy_from_environment_(options.proxy_from_environment),
      certificate_authority_(std::move(options.certificate_authority)) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (options.proxy) {
    proxy_ = normalize_proxy_url(*options.proxy);
    proxy_unusable_ = !proxy_;
  }
  id_ = next_client_id++;
  std::lock_guard lock(live_mutex);
  live_clients.insert(id_);
}

Client::~Client() {
  if (!id_) return;
  std::lock_guard lock(live_mutex);
  live_clients.erase(id_);
}

Client::Client(Client&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      user_agent_(std::move(other.user_agent_)),
      proxy_(std::move(other.proxy_)),
      proxy_unusable_(other.proxy_unusable_),
      proxy_from_environment_(other.proxy_from_environment_),
      certificate_authority_(std::move(other.certificate_authority_)) {}

Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    if (id_) {
      std::lock_guard lock(live_mutex);
      live_clients.erase(id_);
    }
    id_ = std::exchange(other.id_, 0);
    user_agent_ = std::move(other.user_agent_);
    proxy_ = std::move(other.proxy_);
    proxy_unusable_ = other.proxy_unusable_;
    proxy_from_environment_ = other.proxy_from_environment_;
    certificate_authority_ = std::move(other.certificate_authority_);
  }
  return *this;
}

Expected<Response, std::string> Client::get(std::string url) const {
  Request request;
  request.url = std::move(url);
  return send(request);
}

Expected<Response, std::string> Client::send(const Request& request) const {
  auto response = exchange(request);
  if (!response) return unexpected(std::move(response.error().text));
  return std::move(*response);
}

Expected<Response, Failure> Client::exchange(const Request& request) const {
  using Kind = Failure::Kind;
  auto fail = [](Kind kind, std::string text, int status = 0, bool in_body = false) {
    return unexpected(Failure{kind, std::move(text), status, in_body});
  };
  if (!id_) return fail(Kind::other, "HTTP client was moved from");
  auto url = url::Url::parse(request.url);
  if (!url) return fail(Kind::other, "invalid URL");
  if (url->scheme() != "http" && url->scheme() != "https") return fail(Kind::other, "only http(s) URLs are supported");
  if (auto unsafe = unsafe_request(request, user_agent_)) return fail(Kind::other, std::move(*unsafe));
  if (stop_requested(request, tasks::stopping())) return fail(Kind::cancelled, "request cancelled");
  // The user chose a proxy that cannot be used: nothing goes around it without a word. Loopback goes direct, as it
  // does past every proxy.
  if (proxy_unusable_ && !loopback_host(url->hostname()))
    return fail(Kind::other, "手动代理地址无法使用，请在设置中修改代理");

  Handles* handles = handles_for(id_);
  if (!handles) return fail(Kind::other, "cannot create an HTTP handle");
  CURL* h = handles->easy.get();
  // A request that carries a credential, or any past a proxy that cannot be used (loopback only), stays on
  // its own origin.
  bool same_origin = request.same_origin_redirects || proxy_unusable_;
  const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
  const std::string origin = url->href();
  std::string current_url = origin;
  std::string method = request.method;
  bool with_body = true;  // false once a redirect turned the request into one without its body

  // libcurl follows no redirect itself: the client follows each redirect's target, resolved by libcurl's URL
  // parser, hop by hop, so that what is checked is what is asked for next and nothing is sent before.
  for (int hop = 0;; ++hop) {
    // A stop asked while a redirect arrived asks for no further hop, even on a connection that stands ready.
    if (hop > 0 && stop_requested(request, tasks::stopping())) return fail(Kind::cancelled, "request cancelled");
    // Resetting keeps the handle's DNS and TLS session caches; the live connections are the multi handle's.
    curl_easy_reset(h);
    char error[CURL_ERROR_SIZE] = {0};
    Transfer transfer{request, h};
    transfer.follows = request.max_redirects > 0;

    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return fail(Kind::timeout,
                  "Operation timed out after " + std::to_string(request.total_timeout.count()) + " milliseconds");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, current_url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!certificate_authority_.empty()) {
      curl_blob blob{const_cast<char*>(certificate_authority_.data()), certificate_authority_.size(), CURL_BLOB_COPY};
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every coding this libcurl decodes
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (proxy_) {
      curl_easy_setopt(h, CURLOPT_PROXY, proxy_->c_str());
      curl_easy_setopt(h, CURLOPT_NOPROXY, kNoProxy);
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    } else if (proxy_from_environment_) {
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a tunnel's reply is not the response
    } else {
      curl_easy_setopt(h, CURLOPT_PROXY, "");  // also ignores the proxy variables of the environment
    }

    if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      if (method == "POST")
        curl_easy_setopt(h, CURLOPT_POST, 1L);
      else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (with_body && (!request.body.empty() || method == "POST")) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      }
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // A server that never answers "100 Continue" would otherwise delay every larger body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    for (const auto& [name, value] : request.headers) {
      // A body that a redirect dropped takes its type with it.
      if (!with_body && platform::text::ascii_lower(name) == "content-type") continue;
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = perform(*handles, transfer);
    // The handle must not keep pointers into this frame.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);

    int status = transfer.current_status;
    if (transfer.cancelled) return fail(Kind::cancelled, "request cancelled", status, transfer.head_done);
    if (transfer.redirect_target) {
      const std::string& target = *transfer.redirect_target;
      if (hop >= request.max_redirects)
        return fail(Kind::other, "Maximum (" + std::to_string(request.max_redirects) + ") redirects followed", status);
      if (auto refused = refused_redirect(origin, target, same_origin))
        return fail(Kind::other, std::move(*refused), status);
      // A POST that meets 301 or 302, and anything but GET or HEAD that meets 303, goes on as a GET without
      // its body; 307 and 308 keep method and body.
      if ((method == "POST" && (status == 301 || status == 302)) ||
          (status == 303 && method != "GET" && method != "HEAD")) {
        method = "GET";
        with_body = false;
      }
      current_url = target;
      continue;
    }
    bool in_body = transfer.head_done;
    if (transfer.too_large)
      return fail(Kind::too_large,
                  "response body exceeds the limit of " + std::to_string(request.max_body_bytes) + " bytes", status,
                  true);
    if (code != CURLE_OK && !transfer.stopped_by_reader && !transfer.ended_at_head) {
      // A certificate that the handshake refuses is a connection that never stood, as is a failed handshake.
      bool never_connected = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                             code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR ||
                             code == CURLE_PEER_FAILED_VERIFICATION;
      // Only the first hop's failure means that the request reached nobody.
      if (request.on_connect_failure && never_connected && hop == 0) request.on_connect_failure();
      std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
      Kind kind = Kind::other;
      if (code == CURLE_OPERATION_TIMEDOUT)
        kind = Kind::timeout;
      else if (never_connected)
        kind = Kind::connect;
      return fail(kind, std::move(text), status, in_body);
    }
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.response.status = status;
    transfer.response.final_url = effective ? effective : current_url;
    return std::move(transfer.response);
  }
}

}  // namespace platform::http
