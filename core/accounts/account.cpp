/*
 * Converts accounts between the stored row, with its kind as a word and its credential sealed, the
 * sign-in settings, with both resolved, and JSON. Settings come from JSON through `Decode` or from
 * a row through `input_from`, and both look the kind up in the same word table. The addresses of
 * local mirror feeds are built and recognised here too, from one shared scheme.
 */
#include "core/accounts/account.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>

namespace tidewell_core::accounts {
namespace {

// The position is the enum value: `Miniflux` is 2, and so is "miniflux". Reordering one side alone
// would turn accounts into those of another service.
constexpr std::array<std::string_view, 5> kWords = {"fresh_rss", "google_reader", "miniflux", "ttrss", "fever"};

}  // namespace

std::string_view kind_word(AccountKind kind) { return kWords[static_cast<size_t>(kind)]; }

std::optional<AccountKind> kind_from_word(std::string_view word) {
  for (size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == word) return static_cast<AccountKind>(i);
  return std::nullopt;
}

Result<AccountInput> input_from(const Account &account, platform::secrets::Sealer &sealer) {
  auto kind = kind_from_word(account.kind);
  if (!kind)
    return platform::unexpected(
        Error::json(fmt::format("unknown variant `{}`, expected one of `fresh_rss`, "
                                "`google_reader`, `miniflux`, `ttrss`, `fever`",
                                account.kind)));
  auto credential = sealer.unseal(account.credential);
  if (!credential) return platform::unexpected(Error::account("The stored credential cannot be read; enter it again"));
  return AccountInput{*kind, account.name, account.endpoint, account.username, std::move(*credential)};
}

AccountIdentity identity_of(const Account &account) {
  // Filled by position, so this order must follow the members of `AccountIdentity`.
  return {account.id, account.created_at, account.kind, account.endpoint, account.username};
}

namespace {
constexpr std::string_view kLocalFeedScheme = "quillmoor-account:";
}

std::string local_feed_url(int64_t account_id, std::string_view remote_id) {
  return fmt::format("{}//{}/{}", kLocalFeedScheme, account_id, remote_id);
}

bool is_local_feed_url(std::string_view url) {
  if (url.size() < kLocalFeedScheme.size()) return false;
  // Only the url's side is lowered, so the scheme constant must stay in lower case. The cast is
  // needed because `tolower` is undefined for negative char values.
  for (size_t i = 0; i < kLocalFeedScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kLocalFeedScheme[i]) return false;
  return true;
}

void to_json(platform::json::Json &out, const AccountSyncReport &report) {
  out = platform::json::Json::object();
  out["account_id"] = report.account_id;
  out["feeds"] = report.feeds;
  out["articles"] = report.articles;
  out["uploaded"] = report.uploaded;
  out["notice"] = report.notice ? platform::json::Json(*report.notice) : platform::json::Json(nullptr);
}

void to_json(platform::json::Json &out, const Account &account) {
  out = platform::json::Json::object();
  models::write_fields(out, account);
}

}  // namespace tidewell_core::accounts

namespace platform::json {

// An object is read by name and an array by position; both fill the same five slots in the order
// of `keys`, so the checks after that are shared.
Expected<tidewell_core::accounts::AccountInput, std::string> Decode<tidewell_core::accounts::AccountInput>::from(
    const Json &v) {
  using tidewell_core::accounts::AccountInput;
  static constexpr std::array<const char *, 5> keys = {"kind", "name", "endpoint", "username", "credential"};
  // A null pointer means "not given". The others point into `v`, and text is copied only once it
  // has been decoded.
  std::array<const Json *, 5> values{};
  if (v.is_object()) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (auto it = v.find(keys[i]); it != v.end()) values[i] = &*it;
  } else if (v.is_array()) {
    // The last two fields are optional: an array of 4 sets the user name and leaves the credential
    // empty.
    if (v.size() < 3 || v.size() > 5)
      return unexpected(fmt::format("invalid length {}, expected struct AccountInput with 5 elements", v.size()));
    for (size_t i = 0; i < v.size(); ++i) values[i] = &v[i];
  } else {
    return unexpected(invalid_type(v, "struct AccountInput"));
  }
  AccountInput input;
  for (size_t i = 0; i < 3; ++i)
    if (!values[i]) return unexpected(fmt::format("missing field `{}`", keys[i]));
  // A kind may also come as an object with one member named by its word and a null value.
  const Json &kind_value = *values[0];
  // {"miniflux": null} gives "miniflux". The size test comes first because `begin()` of an empty
  // object must not be dereferenced.
  Expected<std::string, std::string> word =
      kind_value.is_object() && kind_value.size() == 1 && kind_value.begin().value().is_null()
          ? Expected<std::string, std::string>(kind_value.begin().key())
          : Decode<std::string>::from(kind_value);
  if (!word) return unexpected(std::move(word).error());
  auto kind = tidewell_core::accounts::kind_from_word(*word);
  if (!kind)
    return unexpected(
        fmt::format("unknown variant `{}`, expected one of `fresh_rss`, "
                    "`google_reader`, `miniflux`, `ttrss`, `fever`",
                    *word));
  input.kind = *kind;
  // Lines up with `keys`. Slot 0 is null because the kind is already set, so the loop has to start
  // at 1.
  std::string *targets[] = {nullptr, &input.name, &input.endpoint, &input.username, &input.credential};
  for (size_t i = 1; i < 5; ++i) {
    // A missing user name or credential reads as empty (a token-only service
    // has neither); one that is given must be text, null included.
    if (!values[i]) continue;
    auto text = Decode<std::string>::from(*values[i]);
    if (!text) return unexpected(std::move(text).error());
    *targets[i] = std::move(*text);
  }
  return input;
}

}  // namespace platform::json
