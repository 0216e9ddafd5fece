#pragma once
// Who a row is, beyond its id. SQLite gives the id of a deleted row to the next row inserted, so work that
// began with a row and writes after a wait (a stream, a page fetch, a classification) hands the store the
// identity it began with, and the store writes only while the row in the writing transaction is still that one.
#include <cstdint>
#include <optional>
#include <string>

#include "core/models/models.hpp"
#include "platform/sql/sql.hpp"

namespace tidewell_core::store {

struct ArticleIdentity {
  int64_t id = 0, feed_id = 0;
  std::string guid;
  int64_t created_at = 0;
};

struct FeedIdentity {
  int64_t id = 0;
  std::string url;
  int64_t created_at = 0;
};

// A folder that work will put something into. Without `created_at` the folder was not there when the work
// began: its id is passed on as given, for the database to refuse. Its kind and its account never change, so
// a folder made in the same second as the removed one still differs from it unless it is of the same kind and
// owner; its name is left out, for a folder renamed meanwhile is still the one the work began with.
struct FolderIdentity {
  int64_t id = 0;
  std::optional<int64_t> created_at;
  std::string kind;
  std::optional<int64_t> account_id;
};

ArticleIdentity identity_of(const models::Article& article);
FeedIdentity identity_of(const models::Feed& feed);

// On the caller's connection, so inside its transaction: true while the row is the one the identity names.
platform::sql::Result<bool> is_same_row(platform::sql::Connection& c, const ArticleIdentity& row);
platform::sql::Result<bool> is_same_row(platform::sql::Connection& c, const FeedIdentity& row);
platform::sql::Result<bool> is_same_row(platform::sql::Connection& c, const FolderIdentity& row);

}  // namespace tidewell_core::store
