#pragma once
// The records of remote sync accounts: the stored account, the settings a
// session is opened from, a queued change, and what the services deliver.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.hpp"
#include "core/feed/new_article.hpp"
#include "core/models/row.hpp"
#include "platform/secrets/secrets.hpp"

namespace tidewell_core::accounts {

enum class AccountKind { FreshRss, GoogleReader, Miniflux, Ttrss, Fever };

std::string_view kind_word(AccountKind kind);
std::optional<AccountKind> kind_from_word(std::string_view word);
inline bool is_reader(AccountKind kind) { return kind == AccountKind::FreshRss || kind == AccountKind::GoogleReader; }

// One row of `accounts`. `credential` is the column as stored (sealed); it is
// unsealed only by `input_from`.
struct Account {
  int64_t id = 0;
  std::string kind, name, endpoint, username, credential;
  std::optional<int64_t> last_synced_at;
  std::optional<std::string> last_error;
  int64_t created_at = 0;
  std::string sync_cursor;
};

// What makes an account row the one that a piece of work began with. SQLite
// gives a removed account's id to the next account made, so the id alone does
// not tell them apart; these columns never change for a row.
struct AccountIdentity {
  int64_t id = 0;
  int64_t created_at = 0;
  std::string kind, endpoint, username;
};
AccountIdentity identity_of(const Account &account);

struct AccountInput {
  AccountKind kind = AccountKind::FreshRss;
  std::string name, endpoint, username, credential;
};

// One queued read or star change of a remote item.
struct PendingState {
  int64_t account_id = 0;
  std::string remote_id, field;
  bool value = false;
  int64_t updated_at = 0;
};

struct RemoteFeed {
  std::string id, url, title, site_url, group;
};

struct RemoteArticle {
  std::string remote_id, feed_remote_id;
  feed::NewArticle article;
  bool read = false, starred = false;
};

struct Page {
  std::vector<RemoteArticle> items;
  std::optional<std::string> next;
  size_t entries = 0;  // the elements of the reply's list that were read, records or not
};

struct AccountSyncReport {
  int64_t account_id = 0;
  int64_t feeds = 0, articles = 0, uploaded = 0;
  std::optional<std::string> notice;
};

inline constexpr std::string_view kFeverNotice =
    "Fever supports reading and saved items. Subscribe and unsubscribe in your "
    "server's web interface.";
inline constexpr std::string_view kSyncFailed = "Sync failed; verify the endpoint and credentials";

// The sign-in settings of a stored account, with its credential unsealed. An
// unknown kind word fails with `Json`; a credential that cannot be unsealed
// fails with `Account`, asking for it again.
Result<AccountInput> input_from(const Account &account, platform::secrets::Sealer &sealer);

// The address of the local feed that mirrors a remote subscription. Only the
// sync engine makes such addresses: one that a user or a file brings in would
// take the place of the mirror, so `is_local_feed_url` tells them apart, in any
// letter case, for the places that add a feed.
std::string local_feed_url(int64_t account_id, std::string_view remote_id);
bool is_local_feed_url(std::string_view url);

}  // namespace tidewell_core::accounts

namespace tidewell_core::models {
using accounts::Account;
using accounts::AccountSyncReport;
using accounts::PendingState;
template <>
inline constexpr auto fields<Account> = std::tuple{field("id", &Account::id),
                                                   field("kind", &Account::kind),
                                                   field("name", &Account::name),
                                                   field("endpoint", &Account::endpoint),
                                                   field("username", &Account::username),
                                                   row_only("credential", &Account::credential),
                                                   field("last_synced_at", &Account::last_synced_at),
                                                   field("last_error", &Account::last_error),
                                                   field("created_at", &Account::created_at),
                                                   row_only("sync_cursor", &Account::sync_cursor)};
template <>
inline constexpr auto fields<PendingState> =
    std::tuple{field("account_id", &PendingState::account_id), field("remote_id", &PendingState::remote_id),
               field("field", &PendingState::field), field("value", &PendingState::value),
               field("updated_at", &PendingState::updated_at)};
}  // namespace tidewell_core::models

namespace tidewell_core::accounts {
void to_json(platform::json::Json &out, const AccountSyncReport &report);
void to_json(platform::json::Json &out, const Account &account);
}  // namespace tidewell_core::accounts

namespace platform::json {
template <>
struct Decode<tidewell_core::accounts::AccountInput> {
  static Expected<tidewell_core::accounts::AccountInput, std::string> from(const Json &v);
};
}  // namespace platform::json
