#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "build_config.hpp"
#include "platform/url/url.hpp"

namespace platform::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

std::atomic<uint64_t> next_client_id{1};
std::mutex live_mutex;
std::unordered_set<uint64_t> live_clients;

// This thread's easy handle for a client; each handle carries its own connection cache. Handles of clients
// that no longer exist are dropped on the way.
CURL* handle_for(uint64_t id) {
  thread_local std::unordered_map<uint64_t, Easy> handles;
  {
    std::lock_guard lock(live_mutex);
    for (auto it = handles.begin(); it != handles.end();)
      it = live_clients.count(it->first) ? std::next(it) : handles.erase(it);
  }
  Easy& handle = handles[id];
  if (!handle) handle.reset(curl_easy_init());
  return handle.get();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct Transfer {
  const Request& request;
  Response response;
  int current_status = 0;
  bool current_has_location = false;
  size_t received = 0;
  bool too_large = false;
  bool stopped_by_reader = false;
  bool cancelled = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (after a redirect or an interim reply); only the final one's headers count.
    t->response.headers.clear();
    t->current_has_location = false;
    size_t space = line.find(' ');
    t->current_status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    bool interim = t->current_status < 200;
    bool followed =
        t->current_status >= 300 && t->current_status < 400 && t->current_has_location && t->request.max_redirects > 0;
    if (!interim && !followed && t->request.on_status) t->request.on_status(t->current_status);
    return line.size();
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    std::string name = lower(trim(line.substr(0, colon)));
    if (name == "location") t->current_has_location = true;
    t->response.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  }
  return line.size();
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (t->request.stop.stop_requested()) {
    t->cancelled = true;
    return 0;
  }
  // The body of a redirect that is being followed is nobody's business.
  if (t->current_status >= 300 && t->current_status < 400 && t->current_has_location) return length;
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
  if (t->request.stop.stop_requested()) {
    t->cancelled = true;
    return 1;
  }
  return 0;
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
    if (lower(n) == lower(name)) {
      v = std::move(value);
      return;
    }
  request.headers.emplace_back(std::move(name), std::move(value));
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
  std::string wanted = lower(name);
  for (const auto& [n, v] : headers)
    if (n == wanted) return v;
  return std::nullopt;
}

std::string default_user_agent() {
  return std::string("Mozilla/5.0 (compatible; Quillmoor/") + build_config::version + ")";
}

Client::Client(ClientOptions options) : user_agent_(std::move(options.user_agent)) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (options.proxy) proxy_ = normalize_proxy_url(*options.proxy);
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
    : id_(std::exchange(other.id_, 0)), user_agent_(std::move(other.user_agent_)), proxy_(std::move(other.proxy_)) {}

Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    if (id_) {
      std::lock_guard lock(live_mutex);
      live_clients.erase(id_);
    }
    id_ = std::exchange(other.id_, 0);
    user_agent_ = std::move(other.user_agent_);
    proxy_ = std::move(other.proxy_);
  }
  return *this;
}

Expected<Response, std::string> Client::get(std::string url) const {
  Request request;
  request.url = std::move(url);
  return send(request);
}

Expected<Response, std::string> Client::send(const Request& request) const {
  if (!id_) return unexpected(std::string("HTTP client was moved from"));
  auto url = url::Url::parse(request.url);
  if (!url) return unexpected(std::string("invalid URL"));
  if (url->scheme() != "http" && url->scheme() != "https")
    return unexpected(std::string("only http(s) URLs are supported"));
  if (request.stop.stop_requested()) return unexpected(std::string("request cancelled"));

  CURL* h = handle_for(id_);
  if (!h) return unexpected(std::string("cannot create an HTTP handle"));
  // Resetting keeps the handle's live connections, DNS and TLS session caches.
  curl_easy_reset(h);
  char error[CURL_ERROR_SIZE] = {0};
  Transfer transfer{request, {}};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url->href().c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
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
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // also ignores the proxy variables of the environment
  }

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST")
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    else
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // A server that never answers "100 Continue" would otherwise delay every larger body.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  for (const auto& [name, value] : request.headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(h);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

  if (transfer.cancelled) return unexpected(std::string("request cancelled"));
  if (transfer.too_large)
    return unexpected("response body exceeds the limit of " + std::to_string(request.max_body_bytes) + " bytes");
  if (code != CURLE_OK && !transfer.stopped_by_reader) {
    if (request.on_connect_failure && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                                       code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR))
      request.on_connect_failure();
    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return unexpected(std::move(text));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  transfer.response.status = static_cast<int>(status);
  transfer.response.final_url = effective ? effective : url->href();
  return std::move(transfer.response);
}

}  // namespace platform::http
