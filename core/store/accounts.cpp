// Account rows, the upload queue as the sync engine reads and clears it, and
// the mirror of remote subscriptions and items.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_set>

#include "core/store/store.hpp"

namespace tidewell_core::store {

using accounts::Account;
using accounts::AccountIdentity;
using accounts::PendingState;
using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

namespace {

// Runs a query and decodes each result row into a T. No rows gives an empty vector, not an error.
template <class T>
SqlResult<std::vector<T>> rows_of(Connection &c, std::string_view sql, auto... args) {
  std::vector<T> out;
  std::optional<platform::sql::Failure> failure;
  auto done = c.query(
      sql,
      [&](Row &r) {
        // The callback has no way to stop the query, so after a row fails to decode the later ones
        // are passed over and the first failure is kept.
        if (failure) return;
        auto row = models::read_row<T>(r);
        if (row)
          out.push_back(std::move(*row));
        else
          failure = row.error();
      },
      args...);
  // A failure of the query itself is reported ahead of a decoding failure. Rows decoded before
  // either one are not returned.
  if (!done) return platform::unexpected(done.error());
  if (failure) return platform::unexpected(*failure);
  return out;
}

// Serves both lookups and INSERT ... RETURNING id. Callers that look something up take an empty
// result to mean that no such row exists.
SqlResult<std::optional<int64_t>> id_of(Connection &c, std::string_view sql, auto... args) {
  return c.scalar(sql, args...);
}

// An id alone does not identify an account, because it can be given out again after a removal. The
// five placeholders are bound in exactly this order wherever the text is inserted. Name and
// credential are not part of it, so update_account can change both without the account becoming
// another one.
constexpr std::string_view kSameAccount = "id = ? AND created_at = ? AND kind = ? AND endpoint = ? AND username = ?";

// Uses the caller's connection, so a writer can test the account and change it within the same
// transaction.
SqlResult<bool> still_there(Connection &c, const AccountIdentity &a) {
  QM_TRY(auto hit, c.scalar(fmt::format("SELECT 1 FROM accounts WHERE {}", kSameAccount), a.id, a.created_at, a.kind,
                            a.endpoint, a.username));
  return hit.has_value();
}

Error account_gone() { return Error::not_found("account"); }

// The latest creation time of a removed account.
constexpr std::string_view kRemovedAccountsUntil = "removed_accounts_created_until";

// Runs `work` in one write transaction when the row is still the account; nothing is written otherwise.
Result<void> write_for(const Store &store, const AccountIdentity &account,
                       const std::function<SqlResult<void>(Connection &)> &work) {
  // The check and the work share the transaction, so the account cannot be replaced between them.
  // The false result is turned into a not-found error after write returns, which keeps a vanished
  // account apart from a database failure.
  QM_TRY(bool kept, store.write<bool>([&](Connection &c) -> SqlResult<bool> {
    QM_TRY(bool there, still_there(c, account));
    if (!there) return false;
    QM_CHECK(work(c));
    return true;
  }));
  if (!kept) return platform::unexpected(account_gone());
  return {};
}

}  // namespace

Result<std::optional<Account>> Store::get_account(int64_t id) const {
  return read<std::optional<Account>>([&](Connection &c) -> SqlResult<std::optional<Account>> {
    QM_TRY(auto rows, rows_of<Account>(c, "SELECT * FROM accounts WHERE id = ?", id));
    // An unknown id is a successful read with an empty optional; only a database failure is an
    // error.
    if (rows.empty()) return std::optional<Account>{};
    return std::optional<Account>(std::move(rows.front()));
  });
}

// NOCASE makes "news" and "News" equal, and the id then decides, so the order is the same on each
// read.
Result<std::vector<Account>> Store::list_accounts() const {
  return read<std::vector<Account>>(
      [&](Connection &c) { return rows_of<Account>(c, "SELECT * FROM accounts ORDER BY name COLLATE NOCASE, id"); });
}

// Oldest change first, with remote_id and field breaking ties between equal times. This overload
// goes by the number alone; the one that takes an identity returns nothing once the account has
// been replaced.
Result<std::vector<PendingState>> Store::pending_account_states(int64_t account_id) const {
  return read<std::vector<PendingState>>([&](Connection &c) {
    return rows_of<PendingState>(c,
                                 "SELECT * FROM account_pending_states WHERE account_id = ? ORDER BY "
                                 "updated_at, remote_id, field",
                                 account_id);
  });
}

// The answer holds for the moment of the read. Methods that write through write_for test the
// account again inside their own transaction, so they do not depend on an earlier answer from
// here.
Result<bool> Store::account_is(const AccountIdentity &account) const {
  return read<bool>([&](Connection &c) { return still_there(c, account); });
}

Result<std::vector<PendingState>> Store::pending_account_states(const AccountIdentity &account) const {
  // One statement, so the queue read is the account's own even when the row was replaced just before.
  return read<std::vector<PendingState>>([&](Connection &c) {
    // account.id is bound twice, first for the queue's account_id and then as the start of the
    // identity test. A vanished account gives an empty list, the same as an account with nothing
    // queued.
    return rows_of<PendingState>(c,
                                 fmt::format("SELECT p.* FROM account_pending_states p WHERE p.account_id = ? AND "
                                             "EXISTS (SELECT 1 FROM accounts WHERE {}) ORDER BY "
                                             "p.updated_at, p.remote_id, p.field",
                                             kSameAccount),
                                 account.id, account.id, account.created_at, account.kind, account.endpoint,
                                 account.username);
  });
}

// The id is enough in the WHERE clause because write_for has just matched the full identity in the
// same transaction. A vanished account gives a not-found error and the cursor is not stored.
Result<void> Store::set_account_cursor(const AccountIdentity &account, const std::string &cursor) const {
  return write_for(*this, account, [&](Connection &c) -> SqlResult<void> {
    QM_CHECK(c.execute("UPDATE accounts SET sync_cursor = ? WHERE id = ?", cursor, account.id));
    return {};
  });
}

Result<Account> Store::insert_account(const accounts::AccountInput &input, const std::string &credential) const {
  return write<Account>([&](Connection &c) -> SqlResult<Account> {
    // A new account may get the id of one just removed; its creation time then tells the two apart, so it is
    // always later than that of every removed account, also one removed and made again within a second.
    QM_TRY(auto removed,
           c.scalar("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?", std::string(kRemovedAccountsUntil)));
    // Zero when no account has been removed yet, which leaves the clock to decide.
    int64_t until = removed.value_or(0);
    // With a removed account created at 1000 and a clock of 1000, the new one gets 1001; with a
    // clock of 1500 it gets 1500. The test against the maximum keeps until + 1 from overflowing.
    int64_t created_at = std::max(now_ts(), until < std::numeric_limits<int64_t>::max() ? until + 1 : until);
    QM_TRY(auto rows, rows_of<Account>(c,
                                       "INSERT INTO accounts (kind, name, endpoint, "
                                       "username, credential, created_at) "
                                       "VALUES (?, ?, ?, ?, ?, ?) RETURNING *",
                                       std::string(accounts::kind_word(input.kind)), input.name, input.endpoint,
                                       input.username, credential, created_at));
    // A single-row INSERT with RETURNING yields one row, so front() is there once the statement
    // has succeeded. It carries the new id and the column defaults.
    return std::move(rows.front());
  });
}

Result<Account> Store::update_account(const AccountIdentity &account, const std::string &name,
                                      const std::string &credential) const {
  // The identity test is part of the UPDATE, so check and change are one statement. No returned
  // row means the account is gone. A stored last_error is cleared along with the change.
  QM_TRY(auto rows, write<std::vector<Account>>([&](Connection &c) {
           return rows_of<Account>(c,
                                   fmt::format("UPDATE accounts SET name = ?, credential = ?, last_error = "
                                               "NULL WHERE {} RETURNING *",
                                               kSameAccount),
                                   name, credential, account.id, account.created_at, account.kind, account.endpoint,
                                   account.username);
         }));
  if (rows.empty()) return platform::unexpected(account_gone());
  return std::move(rows.front());
}

Result<void> Store::delete_account(int64_t id) const {
  return write<void>([&](Connection &c) -> SqlResult<void> {
    // Read before the DELETE, since afterwards the time would be lost and insert_account could not
    // stay above it. An unknown id deletes nothing, leaves the setting alone and still succeeds.
    QM_TRY(auto created_at, c.scalar("SELECT created_at FROM accounts WHERE id = ?", id));
    QM_CHECK(c.execute("DELETE FROM accounts WHERE id = ?", id));
    // The setting only grows: with 1000 stored, removing an account created at 900 leaves 1000.
    // The casts matter because the values are handed over as text, and as text "999" sorts above
    // "1000".
    if (created_at)
      QM_CHECK(
          c.execute("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                    "max(CAST(value AS INTEGER), CAST(excluded.value AS INTEGER))",
                    std::string(kRemovedAccountsUntil), std::to_string(*created_at)));
    return {};
  });
}

Result<std::optional<std::string>> Store::account_feed_remote_id(int64_t account_id, int64_t feed_id) const {
  return read<std::optional<std::string>>([&](Connection &c) -> SqlResult<std::optional<std::string>> {
    // Stays empty when the feed is not mapped for this account, so the caller can tell that from a
    // failed query.
    std::optional<std::string> out;
    QM_CHECK(c.query(
        "SELECT remote_id FROM account_feeds WHERE account_id = ? AND "
        "feed_id = ?",
        [&](Row &r) { out = r.text(0); }, account_id, feed_id));
    return out;
  });
}

// Removes a queued change only if its value and time are still those passed in. Suppose read = 1
// queued at 100 is being uploaded and the user sets read = 0 at 105: the row no longer matches, so
// the newer change stays queued. Matching no row is not an error.
Result<void> Store::clear_pending_state(const AccountIdentity &account, const PendingState &change) const {
  // Taken before write_for opens its transaction, as in both apply methods. Taking it inside the
  // transaction in one of them would reverse the order and could leave two writers waiting for
  // each other.
  std::lock_guard background(background_writer());
  return write_for(*this, account, [&](Connection &c) -> SqlResult<void> {
    QM_CHECK(
        c.execute("DELETE FROM account_pending_states WHERE account_id = "
                  "? AND remote_id = ? AND field = ? AND value = ? "
                  "AND updated_at = ?",
                  change.account_id, change.remote_id, change.field, change.value, change.updated_at));
    return {};
  });
}

// Makes the local mirror equal to the given list, which must be complete: a mapped feed that is
// not in it is deleted at the end, so an empty list removes all of the account's mapped feeds.
// Folders and feeds are created on first sight and found again through account_folders and
// account_feeds. Everything happens in one transaction.
Result<void> Store::apply_account_feeds(const AccountIdentity &account,
                                        const std::vector<accounts::RemoteFeed> &feeds) const {
  std::lock_guard background(background_writer());
  const int64_t account_id = account.id;
  return write_for(*this, account, [&](Connection &c) -> SqlResult<void> {
    int64_t now = now_ts();
    std::unordered_set<std::string> listed;
    for (const auto &feed : feeds) {
      listed.insert(feed.id);
      // Stays empty for a feed without a group, and the UPDATE further down then writes NULL,
      // which takes the feed out of the folder it was in.
      std::optional<int64_t> folder;
      if (!feed.group.empty()) {
        // Looked up by the remote name in account_folders, not by the folder's own name, since the
        // two differ when a variant had to be chosen.
        QM_TRY(folder, id_of(c,
                             "SELECT folder_id FROM account_folders WHERE "
                             "account_id = ? AND remote_name = ?",
                             account_id, feed.group));
        if (!folder) {
          // The group's own name, else the name with the account's number, else that with a counter: the first
          // that no folder has, local or another account's, whatever names users gave their folders.
          std::string name = feed.group;
          // For the group "News" in account 3 the names tried are "News", "News · 3", "News · 3 ·
          // 2", "News · 3 · 3" and so on. Each pass tests the current name first and builds the
          // next one only if it is taken.
          for (int n = 1;; ++n) {
            QM_TRY(auto taken, id_of(c, "SELECT id FROM folders WHERE name = ?", name));
            if (!taken) break;
            name = n == 1 ? fmt::format("{} \u00b7 {}", feed.group, account_id)
                          : fmt::format("{} \u00b7 {} \u00b7 {}", feed.group, account_id, n);
          }
          QM_TRY(folder, id_of(c,
                               "INSERT INTO folders (name, created_at, "
                               "account_id) VALUES (?, ?, ?) RETURNING id",
                               name, now, account_id));
          // Without this row the next sync would not find the folder and would create another one
          // under a variant name.
          QM_CHECK(
              c.execute("INSERT INTO account_folders (account_id, "
                        "remote_name, folder_id) VALUES (?, ?, ?)",
                        account_id, feed.group, *folder));
        }
      }
      QM_TRY(auto feed_id, id_of(c,
                                 "SELECT feed_id FROM account_feeds WHERE "
                                 "account_id = ? AND remote_id = ?",
                                 account_id, feed.id));
      if (!feed_id) {
        // A feed that holds the mirror's address already (one brought in before such addresses were refused)
        // keeps it; the mirror takes the first free variant, so the sync goes on.
        std::string url = accounts::local_feed_url(account_id, feed.id);
        // The plain address is tried first, then the same with #2, #3 and so on. Each variant
        // starts from the plain address, so suffixes do not pile up.
        for (int n = 2;; ++n) {
          QM_TRY(auto taken, id_of(c, "SELECT id FROM feeds WHERE url = ?", url));
          if (!taken) break;
          url = fmt::format("{}#{}", accounts::local_feed_url(account_id, feed.id), n);
        }
        // Only the address, time and account are set here; title, site address and folder come
        // from the UPDATE below, which new and known feeds share.
        QM_TRY(feed_id, id_of(c,
                              "INSERT INTO feeds (url, created_at, account_id) "
                              "VALUES (?, ?, ?) RETURNING id",
                              url, now, account_id));
        QM_CHECK(
            c.execute("INSERT INTO account_feeds (account_id, remote_id, "
                      "feed_id, remote_url, group_name) VALUES (?, ?, ?, ?, ?)",
                      account_id, feed.id, *feed_id, feed.url, feed.group));
      }
      // Runs for known feeds too, so the service's title and folder replace the local ones on each
      // sync.
      QM_CHECK(
          c.execute("UPDATE feeds SET title = ?, site_url = ?, folder_id "
                    "= ? WHERE id = ?",
                    feed.title, feed.site_url, folder, *feed_id));
      QM_CHECK(
          c.execute("UPDATE account_feeds SET remote_url = ?, group_name "
                    "= ? WHERE account_id = ? AND remote_id = ?",
                    feed.url, feed.group, account_id, feed.id));
    }
    // The ids are gathered first and deleted once the query has finished, so no row is removed
    // while the result is still being read.
    std::vector<int64_t> gone;
    QM_CHECK(c.query(
        "SELECT remote_id, feed_id FROM account_feeds WHERE account_id = ?",
        [&](Row &r) {
          if (!listed.contains(r.text(0))) gone.push_back(r.integer(1));
        },
        account_id));
    for (int64_t id : gone) QM_CHECK(c.execute("DELETE FROM feeds WHERE id = ?", id));
    return {};
  });
}

// Inserts or refreshes mirrored articles, keyed by feed and remote id. For a known article the
// upsert changes title, link, author and, unless the full text was fetched, the bodies; summary,
// published_at and created_at keep their first values. RETURNING gives the id in both cases. The
// last UPDATE settles read and starred: with read = 1 queued and read = 0 from the service the
// article ends up read, and with nothing queued the service's value applies.
Result<void> Store::apply_account_articles(const AccountIdentity &account,
                                           const std::vector<accounts::RemoteArticle> &items) const {
  std::lock_guard background(background_writer());
  const int64_t account_id = account.id;
  return write_for(*this, account, [&](Connection &c) -> SqlResult<void> {
    // Taken once, so the articles added by one call share the same created_at.
    int64_t now = now_ts();
    for (const auto &item : items) {
      QM_TRY(auto feed_id, id_of(c,
                                 "SELECT feed_id FROM account_feeds WHERE "
                                 "account_id = ? AND remote_id = ?",
                                 account_id, item.feed_remote_id));
      // An item whose feed is not mapped is passed over without an error, so apply_account_feeds
      // has to run first for the items of a new feed to be stored.
      if (!feed_id) continue;
      const auto &a = item.article;
      // A body fetched in full stays: the service would otherwise overwrite it
      // with its excerpt on every sync, and the full text is never fetched
      // twice.
      QM_TRY(auto article_id, id_of(c,
                                    "INSERT INTO articles (feed_id, guid, link, title, author, "
                                    "published_at, content_html, content_text, "
                                    "summary, created_at, read, starred) VALUES (?, ?, ?, ?, ?, "
                                    "?, ?, ?, ?, ?, ?, ?) "
                                    "ON CONFLICT (feed_id, guid) DO UPDATE SET title = "
                                    "excluded.title, link = excluded.link, "
                                    "author = excluded.author, "
                                    "content_html = CASE WHEN fulltext_fetched = 1 THEN "
                                    "content_html ELSE excluded.content_html END, "
                                    "content_text = CASE WHEN fulltext_fetched = 1 THEN "
                                    "content_text ELSE excluded.content_text END "
                                    "RETURNING id",
                                    *feed_id, item.remote_id, a.link, a.title, a.author, a.published_at, a.content_html,
                                    a.content_text, a.summary, now, item.read, item.starred));
      // Lets a later sync and the upload queue refer to the article by its remote id. If the
      // remote id is already known, its row is pointed at the current article.
      QM_CHECK(
          c.execute("INSERT INTO account_articles (account_id, remote_id, "
                    "article_id) VALUES (?, ?, ?) "
                    "ON CONFLICT (account_id, remote_id) DO UPDATE SET "
                    "article_id = excluded.article_id",
                    account_id, item.remote_id, *article_id));
      // A change still queued (its upload failed, or it was made during this
      // sync) wins over the service.
      QM_CHECK(
          c.execute("UPDATE articles SET read = COALESCE((SELECT value FROM "
                    "account_pending_states WHERE account_id = ?1 AND "
                    "remote_id = ?2 AND field = 'read'), ?3), starred = COALESCE((SELECT "
                    "value FROM account_pending_states "
                    "WHERE account_id = ?1 AND remote_id = ?2 AND field = 'starred'), "
                    "?4) WHERE id = ?5",
                    account_id, item.remote_id, item.read, item.starred, *article_id));
    }
    return {};
  });
}

// A null error means success: it clears last_error and sets last_synced_at. After a success at 100
// and a failure at 200 the error is stored and last_synced_at stays 100. Unlike the methods built
// on write_for, this one returns success when the account is gone, having changed nothing.
Result<void> Store::record_sync_outcome(const AccountIdentity &account, const std::optional<std::string> &error) const {
  return write<void>([&](Connection &c) -> SqlResult<void> {
    // The error is bound twice, once as the new value and once for the IS NULL test.
    QM_CHECK(c.execute(fmt::format("UPDATE accounts SET last_error = ?, last_synced_at = "
                                   "CASE WHEN ? IS NULL THEN ? ELSE last_synced_at END WHERE {}",
                                   kSameAccount),
                       error, error, now_ts(), account.id, account.created_at, account.kind, account.endpoint,
                       account.username));
    return {};
  });
}

Result<void> Store::remove_account_feed(const AccountIdentity &account, int64_t feed_id,
                                        const std::string &remote_id) const {
  return write_for(*this, account, [&](Connection &c) -> SqlResult<void> {
    // Account, feed and remote id must all match the mapping. Otherwise the subquery is NULL, the
    // comparison matches no row and the call succeeds without deleting, so a feed that is not
    // mapped to this account cannot be removed here.
    QM_CHECK(c.execute(
        "DELETE FROM feeds WHERE id = (SELECT feed_id FROM account_feeds WHERE account_id = ? AND feed_id = ? AND "
        "remote_id = ?)",
        account.id, feed_id, remote_id));
    return {};
  });
}

}  // namespace tidewell_core::store
