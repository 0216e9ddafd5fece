#pragma once
// The sync engine and the account operations that talk to a service. Every sync
// of an account runs under that account's lock, so two syncs of one account
// never overlap; syncs of different accounts may.
#include <cstdint>
#include <optional>
#include <string>

#include "core/accounts/account.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::accounts {

// The most item pages one pass reads. A pass that reaches it keeps its cursor,
// and the next pass goes on from there; a service that never runs out of new
// items can then hold the account's turn for no more than this many pages.
inline constexpr int kPagesPerPass = 50;

// One complete two-way pass, without the lock and without recording the
// outcome.
Result<AccountSyncReport> sync_inner(const store::Store &store, int64_t account_id);

// The pass under the account's lock, with its outcome written on the account
// row.
Result<AccountSyncReport> sync_account(const store::Store &store, int64_t account_id);

struct AccountPass {
  int attempted = 0;  // when above 0 the caller emits `accounts-changed`, also after an `error`
  int failed = 0;
  // A database failure that ended the pass early, as its display text; the accounts attempted before it count.
  std::optional<std::string> error;
};
// The background pass: every account with queued changes, never synced, or
// synced at least the refresh interval (else 300 s) ago, one after another. A
// database failure while listing the accounts, reading the interval or reading
// an account's queue ends it.
AccountPass sync_due_accounts(const store::Store &store);
// The manual refresh of everything: every account.
AccountPass sync_all_accounts(const store::Store &store);

// Signs in, then creates the account, or with `id` changes its name and
// credential.
Result<Account> connect_account(const store::Store &store, AccountInput input, std::optional<int64_t> id);
// Subscribes the address at the service, then syncs.
Result<void> subscribe_account(const store::Store &store, int64_t account_id, const std::string &url);
// Cancels the subscription at the service, then deletes the local feed.
Result<void> unsubscribe_account(const store::Store &store, int64_t account_id, int64_t feed_id);

}  // namespace tidewell_core::accounts
