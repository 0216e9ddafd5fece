/*
 * Walks a compile-time tuple of member pointers to move records out of database rows and into
 * JSON. Reading and writing treat the items alike: one with a name is a single column or key, and
 * one without is a nested record whose own list is walked in its place. The helpers in detail
 * choose their behaviour by member type. A read keeps the first failure and returns it in place of
 * the record.
 */
#pragma once
// A row type lists its fields once, for both the database and JSON:
//
//   template <> inline constexpr auto fields<Digest> = std::tuple{field("id", &Digest::id), ...};
//
// read_row<T> fills it from a result row by column name; to_json writes its keys in field order.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "platform/json/json.hpp"
#include "platform/sql/sql.hpp"

namespace tidewell_core::models {

template <class T, class M>
struct Field {
  const char* name;
  M T::*member;
  bool in_json = true;
};
template <class T, class M>
struct Flatten {
  M T::*member;
};

template <class T, class M>
constexpr Field<T, M> field(const char* name, M T::*member) {
  return {name, member, true};
}
// Read from the row but not written to JSON.
template <class T, class M>
constexpr Field<T, M> row_only(const char* name, M T::*member) {
  return {name, member, false};
}
template <class T, class M>
constexpr Flatten<T, M> flatten(M T::*member) {
  return {member};
}

// A type without its own list gets this empty tuple, so reading it succeeds with nothing filled in
// and writing it adds no keys.
template <class T>
inline constexpr auto fields = std::tuple{};

namespace detail {

// Types are strict: a Text cell "5" does not fill an int64_t but fails with the column's name in
// the message. NULL is accepted for each supported type and becomes zero, false, an empty string
// or an empty optional.
template <class V>
platform::sql::Result<void> read_value(const platform::sql::Row& row, const char* name, V& out) {
  using platform::sql::Type;
  auto fail = [&](const std::string& why) {
    return platform::unexpected(
        platform::sql::Failure{fmt::format("error occurred while decoding column \"{}\": {}", name, why), 0});
  };
  auto index = row.index(name);
  if (!index) return platform::unexpected(platform::sql::Failure{fmt::format("no column found for name: {}", name), 0});
  Type type = row.type(*index);
  if constexpr (std::is_same_v<V, int64_t> || std::is_same_v<V, bool>) {
    if (type == Type::Null) {
      out = V{};
      return {};
    }
    if (type != Type::Integer) return fail("mismatched types; expected INTEGER");
    if constexpr (std::is_same_v<V, bool>)
      out = row.integer(*index) != 0;
    else
      out = row.integer(*index);
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (type == Type::Null) {
      out.clear();
      return {};
    }
    if (type != Type::Text) return fail("mismatched types; expected TEXT");
    out = row.text(*index);
  } else if constexpr (std::is_same_v<V, std::optional<int64_t>>) {
    if (type == Type::Null) {
      out.reset();
      return {};
    }
    if (type != Type::Integer) return fail("mismatched types; expected INTEGER");
    out = row.integer(*index);
  } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    if (type == Type::Null) {
      out.reset();
      return {};
    }
    if (type != Type::Text) return fail("mismatched types; expected TEXT");
    out = row.text(*index);
  } else {
    // The condition depends on V, so it fires only when this branch is instantiated for a type not
    // handled above.
    static_assert(sizeof(V) == 0, "unsupported row field type");
  }
  return {};
}

template <class V>
void write_value(platform::json::Json& out, const char* name, const V& value) {
  if constexpr (std::is_same_v<V, std::optional<int64_t>> || std::is_same_v<V, std::optional<std::string>>) {
    // An empty optional is written as null rather than left out, so the key is present either way.
    out[name] = value ? platform::json::Json(*value) : platform::json::Json(nullptr);
  } else {
    out[name] = value;
  }
}

}  // namespace detail

template <class T>
platform::sql::Result<T> read_row(const platform::sql::Row& row);

template <class T>
platform::sql::Result<void> read_into(const platform::sql::Row& row, T& out) {
  platform::sql::Result<void> status;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& item) {
          // The fold below visits each item and cannot break off, so after a failure the remaining
          // calls do nothing and the first error survives.
          if (!status) return;
          using Item = std::remove_cvref_t<decltype(item)>;
          if constexpr (requires { item.name; }) {
            status = detail::read_value(row, item.name, out.*(item.member));
          } else {
            status = read_into(row, out.*(item.member));
          }
          (void)sizeof(Item);
        };
        (one(f), ...);
      },
      fields<T>);
  return status;
}

template <class T>
platform::sql::Result<T> read_row(const platform::sql::Row& row) {
  // Value-initialized, so members outside the field list have defined values. On failure the
  // half-filled record is discarded.
  T out{};
  auto status = read_into(row, out);
  if (!status) return platform::unexpected(std::move(status).error());
  return out;
}

// Expects out to be an object already and adds keys to it. The recursion passes the same out,
// which is what puts a flattened record's keys beside those of its wrapper. Fields made with
// row_only are skipped.
template <class T>
void write_fields(platform::json::Json& out, const T& value) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& item) {
          if constexpr (requires { item.name; }) {
            if (item.in_json) detail::write_value(out, item.name, value.*(item.member));
          } else {
            write_fields(out, value.*(item.member));
          }
        };
        (one(f), ...);
      },
      fields<T>);
}

}  // namespace tidewell_core::models
