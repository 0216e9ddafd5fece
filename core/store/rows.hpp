#pragma once
// Small helpers the store's area files share: reading every row of a statement and running one write.
#include <optional>
#include <string_view>
#include <vector>

#include "core/store/store.hpp"

namespace tidewell_core::store::rows {

template <class T, class... A>
platform::sql::Result<std::vector<T>> all(platform::sql::Connection& c, std::string_view sql, const A&... args) {
  std::vector<T> out;
  std::optional<platform::sql::Failure> failed;
  auto done = c.query(
      sql,
      [&](platform::sql::Row& r) {
        if (failed) return;
        auto row = models::read_row<T>(r);
        if (row)
          out.push_back(std::move(*row));
        else
          failed = row.error();
      },
      args...);
  if (!done) return platform::unexpected(done.error());
  if (failed) return platform::unexpected(*failed);
  return out;
}

// One writing statement, in the writers' turn, without a transaction.
template <class... A>
Result<void> run(const Store& store, std::string_view sql, const A&... args) {
  return store.write_one<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    auto done = c.execute(sql, args...);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

// The row that an INSERT ... RETURNING gave back.
template <class T>
Result<T> first(Result<std::vector<T>> rows) {
  if (!rows) return platform::unexpected(rows.error());
  if (rows->empty()) return platform::unexpected(Error::db("no row returned"));
  return std::move(rows->front());
}

}  // namespace tidewell_core::store::rows
