#include "core/store/store.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::store {

namespace {

constexpr const char* kToken = "x_auth_token";
constexpr const char* kCt0 = "x_ct0";

}  // namespace

Result<std::optional<std::pair<std::string, std::string>>> Store::x_auth() const {
  using Login = std::optional<std::pair<std::string, std::string>>;
  QM_TRY(auto token, get_setting(kToken));
  QM_TRY(auto ct0, get_setting(kCt0));
  if (!token || !ct0 || token->empty() || ct0->empty()) return Login();
  // A value written before sealing existed comes back as it was stored.
  auto plain_token = sealer().unseal(*token);
  if (!plain_token) return platform::unexpected(Error::io("X 登录态无法读取，请重新填写：" + plain_token.error()));
  auto plain_ct0 = sealer().unseal(*ct0);
  if (!plain_ct0) return platform::unexpected(Error::io("X 登录态无法读取，请重新填写：" + plain_ct0.error()));
  std::string t(text::trim(*plain_token)), c(text::trim(*plain_ct0));
  if (t.empty() || c.empty()) return Login();
  return Login(std::pair(std::move(t), std::move(c)));
}

Result<void> Store::set_x_auth(const std::optional<std::pair<std::string, std::string>>& login) const {
  std::string token, ct0;
  if (login) {
    auto sealed_token = sealer().seal(text::trim(login->first));
    if (!sealed_token) return platform::unexpected(Error::io("X 登录态无法加密保存：" + sealed_token.error()));
    auto sealed_ct0 = sealer().seal(text::trim(login->second));
    if (!sealed_ct0) return platform::unexpected(Error::io("X 登录态无法加密保存：" + sealed_ct0.error()));
    token = std::move(*sealed_token);
    ct0 = std::move(*sealed_ct0);
  }
  // Both entries change together: a half pair is never stored.
  return write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    for (const auto& [key, value] : {std::pair(kToken, &token), std::pair(kCt0, &ct0)}) {
      auto done = c.execute(
          "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          std::string(key), *value);
      if (!done) return platform::unexpected(done.error());
    }
    return {};
  });
}

}  // namespace tidewell_core::store
