#include "core/feed/proxy_setting.hpp"

#include "core/text/unicode.hpp"
#include "platform/http/proxy.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {

Result<std::optional<std::string>> stored_proxy_url(const store::Store& store) {
  QM_TRY(auto stored, store.proxy_url());
  if (!stored) return std::optional<std::string>();
  if (!platform::secrets::is_sealed(*stored)) return stored;
  auto plain = store.sealer().unseal(*stored);
  if (!plain) return platform::unexpected(Error::io(plain.error()));
  if (text::trim(*plain).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*plain));
}

Result<void> store_proxy_url(const store::Store& store, const std::optional<std::string>& url) {
  if (!url) return store.set_setting("proxy_url", "");
  auto normalized = platform::http::normalize_proxy_url(*url);
  auto parsed = platform::url::Url::parse(normalized ? *normalized : *url);
  bool secret = parsed && !parsed->password().empty();
  if (!secret) return store.set_setting("proxy_url", *url);
  auto sealed = store.sealer().seal(*url);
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

Result<void> apply_proxy_setting(const store::Store& store, const Fetcher* fetcher) {
  QM_TRY(auto mode, store.proxy_mode());
  QM_TRY(auto proxy, proxy_for_mode(store, mode));
  platform::http::set_proxy_url(proxy);
  if (fetcher) QM_CHECK(fetcher->rebuild());
  return {};
}

}  // namespace tidewell_core::feed
