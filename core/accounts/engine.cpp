#include "core/accounts/engine.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/accounts/session.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::accounts {
namespace {

std::shared_ptr<std::mutex> account_lock(int64_t account_id) {
  static std::mutex table_mutex;
  static std::map<int64_t, std::shared_ptr<std::mutex>> table;
  std::lock_guard guard(table_mutex);
  auto &entry = table[account_id];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

Result<Account> load(const store::Store &store, int64_t account_id) {
  QM_TRY(auto account, store.get_account(account_id));
  if (!account) return platform::unexpected(Error::not_found("account"));
  return std::move(*account);
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

AccountPass pass(const store::Store &store, bool force) {
  AccountPass out;
  auto listed = store.list_accounts();
  if (!listed) {
    out.error = listed.error().display();
    return out;
  }
  auto interval = store.sync_interval();
  if (!interval) {
    out.error = interval.error().display();
    return out;
  }
  int64_t every = interval->value_or(300);
  int64_t now = now_ts();
  for (const auto &account : *listed) {
    auto pending = store.pending_account_states(account.id);
    if (!pending) {
      out.error = pending.error().display();
      return out;
    }
    bool due = force || !pending->empty() || !account.last_synced_at || now - *account.last_synced_at >= every;
    if (!due) continue;
    ++out.attempted;
    if (!sync_account(store, account.id)) ++out.failed;
  }
  return out;
}

// One pass over the account as it was loaded. Every write checks that the row
// is still that account: one removed while the pass waited on the service
// gets nothing of it, nor does an account that took its id since.
Result<AccountSyncReport> pass_over(const store::Store &store, const Account &account) {
  const int64_t account_id = account.id;
  const AccountIdentity self = identity_of(account);
  QM_TRY(AccountInput input, input_from(account, store.sealer()));
  QM_TRY(auto service, authenticate(std::move(input)));
  AccountSyncReport report;
  report.account_id = account_id;
  std::optional<Error> upload_error;

  QM_TRY(auto pending, store.pending_account_states(self));
  for (const auto &change : pending) {
    // The queue of a removed account is dropped with it, unsent.
    QM_TRY(bool kept, store.account_is(self));
    if (!kept) return platform::unexpected(Error::not_found("account"));
    auto sent = service->upload(change);
    if (!sent) {
      if (!upload_error) upload_error = std::move(sent).error();
      continue;
    }
    // A change for an item the service no longer has leaves the queue too, or
    // it would fail every later sync; it was not delivered, so it is not
    // counted.
    QM_CHECK(store.clear_pending_state(self, change));
    if (*sent == Delivery::Sent) ++report.uploaded;
  }

  QM_TRY(auto feeds, service->feeds());
  report.feeds = static_cast<int64_t>(feeds.size());
  QM_CHECK(store.apply_account_feeds(self, feeds));

  bool reader = account.kind == "fresh_rss" || account.kind == "google_reader";
  std::string cursor = account.sync_cursor;
  // A service that ignores its paging parameter, or makes up continuations,
  // would keep this pass, and the account's turn, for ever: a page that brings
  // nothing new to the pass, or a cursor the pass has already been at, ends it.
  // A page whose entries are none of them records repeats nothing, so the pass
  // goes on past it. One that keeps bringing new items (or entries) is cut off
  // at the page bound instead, with its cursor kept for the next pass.
  std::set<std::string> cursors = {cursor};
  std::set<std::string> received;
  for (int pages = 1;; ++pages) {
    auto page = service->page(cursor);
    if (!page) {
      const Error &e = page.error();
      // A continuation the service no longer knows would fail every later sync;
      // start over next time.
      if (reader && e.kind() == error::Kind::HttpStatus && (e.status() == 400 || e.status() == 404))
        QM_CHECK(store.set_account_cursor(self, ""));
      return platform::unexpected(std::move(page).error());
    }
    report.articles += static_cast<int64_t>(page->items.size());
    QM_CHECK(store.apply_account_articles(self, page->items));
    bool fresh = page->items.empty() && page->entries > 0;
    for (const auto &item : page->items) fresh = received.insert(item.remote_id).second || fresh;
    if (!page->next || !fresh || !cursors.insert(*page->next).second) {
      QM_CHECK(store.set_account_cursor(self, ""));
      break;
    }
    cursor = *page->next;
    QM_CHECK(store.set_account_cursor(self, cursor));
    if (pages == kPagesPerPass) break;
  }

  if (account.kind == "fever") report.notice = std::string(kFeverNotice);
  if (upload_error) return platform::unexpected(std::move(*upload_error));
  return report;
}

}  // namespace

Result<AccountSyncReport> sync_inner(const store::Store &store, int64_t account_id) {
  QM_TRY(Account account, load(store, account_id));
  return pass_over(store, account);
}

Result<AccountSyncReport> sync_account(const store::Store &store, int64_t account_id) {
  auto lock = account_lock(account_id);
  std::lock_guard turn(*lock);
  // With no such account there is no row to record the outcome on.
  QM_TRY(Account account, load(store, account_id));
  auto result = pass_over(store, account);
  std::optional<std::string> error;
  if (!result) error = std::string(kSyncFailed);
  QM_CHECK(store.record_sync_outcome(identity_of(account), error));
  return result;
}

AccountPass sync_due_accounts(const store::Store &store) { return pass(store, false); }
AccountPass sync_all_accounts(const store::Store &store) { return pass(store, true); }

Result<Account> connect_account(const store::Store &store, AccountInput input, std::optional<int64_t> id) {
  auto same_identity = [&](const Account &stored) {
    return stored.kind == kind_word(input.kind) &&
           without_trailing_slashes(stored.endpoint) == without_trailing_slashes(input.endpoint) &&
           stored.username == input.username;
  };
  const Error changed_identity = Error::account(
      "Create a new account to change service, server or user; "
      "remove the old cache separately");
  // The account being edited, as it was before signing in: the edit is saved
  // only while the row is still that account, not one made since under its id.
  std::optional<AccountIdentity> editing;
  if (id) {
    QM_TRY(Account stored, load(store, *id));
    // The kept credential must never reach another server: refuse the change
    // before signing in.
    if (!same_identity(stored)) return platform::unexpected(changed_identity);
    editing = identity_of(stored);
    if (input.credential.empty()) {
      QM_TRY(AccountInput kept, input_from(stored, store.sealer()));
      input.credential = std::move(kept.credential);
    }
  }
  QM_CHECK(authenticate(input));
  std::string name(text::trim(input.name));
  if (name.empty()) return platform::unexpected(Error::account("Account name is required"));
  auto sealed = store.sealer().seal(input.credential);
  if (!sealed)
    return platform::unexpected(Error::account("The credential cannot be stored securely: " + sealed.error()));
  if (!id) {
    input.name = name;
    // A Fever address is used exactly as typed, so it is kept exactly as it was
    // checked.
    if (input.kind != AccountKind::Fever) input.endpoint = without_trailing_slashes(input.endpoint);
    return store.insert_account(input, *sealed);
  }
  return store.update_account(*editing, name, *sealed);
}

Result<void> subscribe_account(const store::Store &store, int64_t account_id, const std::string &url) {
  QM_TRY(Account account, load(store, account_id));
  QM_TRY(AccountInput input, input_from(account, store.sealer()));
  QM_TRY(auto service, authenticate(std::move(input)));
  QM_CHECK(service->subscribe(url));
  service.reset();
  QM_CHECK(sync_account(store, account_id));
  return {};
}

Result<void> unsubscribe_account(const store::Store &store, int64_t account_id, int64_t feed_id) {
  QM_TRY(Account account, load(store, account_id));
  QM_TRY(auto remote_id, store.account_feed_remote_id(account_id, feed_id));
  if (!remote_id) return platform::unexpected(Error::not_found("account feed"));
  QM_TRY(AccountInput input, input_from(account, store.sealer()));
  QM_TRY(auto service, authenticate(std::move(input)));
  QM_CHECK(service->unsubscribe(*remote_id));
  // The feed goes only while it is still this account's subscription: an id
  // freed meanwhile may belong to another feed now.
  return store.remove_account_feed(identity_of(account), feed_id, *remote_id);
}

}  // namespace tidewell_core::accounts
