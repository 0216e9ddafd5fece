/*
 * Reads, stores and applies the proxy setting, and hides its password wherever the address is
 * shown. password_span finds the password; masked_proxy_url replaces it with the mask, and
 * unmasked_proxy_url puts a known one back when the address returns. Storage seals an address that
 * holds a password, and stored_proxy_url unseals it. proxy_for_mode turns the mode into an
 * address, which startup_proxy returns with errors flattened to none and apply_proxy_setting makes
 * the process-wide one.
 */
#include "core/feed/proxy_setting.hpp"

#include "core/text/unicode.hpp"
#include "platform/http/proxy.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {

namespace {

// Where the password lies in a proxy address: its first character and its end.
std::optional<std::pair<size_t, size_t>> password_span(std::string_view url) {
  size_t start = 0;
  if (auto sep = url.find("://"); sep != std::string_view::npos && sep > 0) {
    auto scheme = url.substr(0, sep);
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The text before "://" counts as a scheme only if it is spelled like one; otherwise the
    // search starts at the first character.
    bool ok = alpha(scheme[0]);
    for (char c : scheme.substr(1)) ok = ok && (alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-');
    if (ok) start = sep + 3;
  }
  auto end = url.find_first_of("/?#", start);
  auto authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  auto colon = authority.find(':');
  if (colon == std::string_view::npos || colon > at || colon + 1 == at) return std::nullopt;
  return std::make_pair(start + colon + 1, start + at);
}

std::string with_password(std::string_view url, std::pair<size_t, size_t> span, std::string_view password) {
  std::string out(url.substr(0, span.first));
  out += password;
  out += url.substr(span.second);
  return out;
}

// The server that a proxy address reaches and the user it signs in as: scheme, user, host and port, as the
// clients read them (no scheme is http, a host's case does not count).
std::optional<std::string> proxy_endpoint(std::string_view url) {
  auto normalized = platform::http::normalize_proxy_url(url);
  auto parsed = normalized ? platform::url::Url::parse(*normalized) : std::nullopt;
  if (!parsed) return std::nullopt;
  return parsed->scheme() + "://" + parsed->username() + "@" + parsed->hostname() + ":" + parsed->port();
}

}  // namespace

std::string masked_proxy_url(std::string_view url) {
  auto span = password_span(url);
  return span ? with_password(url, *span, proxy_password_mask) : std::string(url);
}

platform::Expected<std::string, std::string> unmasked_proxy_url(std::string_view sent,
                                                                const std::vector<std::string>& known) {
  auto span = password_span(sent);
  // Only a password equal to the whole mask asks for the stored one; a mask with characters added
  // or removed is taken as newly typed.
  if (!span || sent.substr(span->first, span->second - span->first) != proxy_password_mask) return std::string(sent);
  // An unedited address is matched as text first, so it is restored even when it cannot be parsed
  // into an endpoint.
  for (const auto& k : known)
    if (masked_proxy_url(k) == sent) return k;
  // The mask stands for a stored password only at the server that it was stored for; an address that reaches
  // another one would hand that server the password, so its own must be typed.
  auto wanted = proxy_endpoint(sent);
  for (const auto& k : known) {
    auto theirs = password_span(k);
    // Without the test of wanted, two addresses that cannot be read would compare equal as empty
    // optionals, and the password would pass to an unrelated one.
    if (!theirs || !wanted || proxy_endpoint(k) != wanted) continue;
    return with_password(sent, *span, std::string_view(k).substr(theirs->first, theirs->second - theirs->first));
  }
  return platform::unexpected(std::string(masked_proxy_refused));
}

Result<std::optional<std::string>> stored_proxy_url(const store::Store& store) {
  QM_TRY(auto stored, store.proxy_url());
  if (!stored) return std::optional<std::string>();
  // An address without a password was stored unsealed and returns here, without touching the
  // sealer.
  if (!platform::secrets::is_sealed(*stored)) return stored;
  auto plain = store.sealer().unseal(*stored);
  if (!plain) return platform::unexpected(Error::io(plain.error()));
  if (text::trim(*plain).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*plain));
}

Result<void> store_proxy_url(const store::Store& store, const std::optional<std::string>& url) {
  if (!url) return store.set_setting("proxy_url", "");
  auto normalized = platform::http::normalize_proxy_url(*url);
  // The normalized form serves only to detect a password, also in an address typed without a
  // scheme; what gets stored is the text as given.
  auto parsed = platform::url::Url::parse(normalized ? *normalized : *url);
  bool secret = parsed && !parsed->password().empty();
  if (!secret) return store.set_setting("proxy_url", *url);
  auto sealed = store.sealer().seal(*url);
  // A failed seal returns before anything is written, so the password is not stored in the clear
  // and the former setting stays.
  if (!sealed) return platform::unexpected(Error::io(sealed.error()));
  return store.set_setting("proxy_url", *sealed);
}

Result<std::optional<std::string>> proxy_for_mode(const store::Store& store, store::ProxyMode mode) {
  switch (mode) {
    case store::ProxyMode::Auto:
      return platform::http::detect_system_proxy();
    case store::ProxyMode::Manual: {
      auto url = stored_proxy_url(store);
      if (!url) {
        // A database error goes to the caller, while an address that cannot be unsealed counts as
        // no proxy.
        if (url.error().kind() == error::Kind::Db) return platform::unexpected(url.error());
        return std::optional<std::string>();
      }
      return url;
    }
    case store::ProxyMode::Off:
      break;
  }
  return std::optional<std::string>();
}

std::optional<std::string> startup_proxy(const store::Store& store) {
  auto mode = store.proxy_mode();
  auto proxy = proxy_for_mode(store, mode ? *mode : store::ProxyMode::Auto);
  return proxy ? *proxy : std::nullopt;
}

// Both reads come before the change, so an error in either leaves the proxy in force as it was.
// The address is set before the fetcher is rebuilt; if the rebuild fails, the new address stays
// set.
Result<void> apply_proxy_setting(const store::Store& store, const Fetcher* fetcher) {
  QM_TRY(auto mode, store.proxy_mode());
  QM_TRY(auto proxy, proxy_for_mode(store, mode));
  platform::http::set_proxy_url(proxy);
  if (fetcher) QM_CHECK(fetcher->rebuild());
  return {};
}

}  // namespace tidewell_core::feed
