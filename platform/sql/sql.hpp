#pragma once
// SQLite: connections with a statement cache, and a pool in which writers take turns in arrival order before
// they borrow a connection, so that waiting writers never fill the pool.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/expected.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sql {

struct Failure {
  std::string message;
  int code = 0;  // extended result code; 2067 unique violation, 787 foreign key
  bool is_unique_violation() const { return code == 2067 || code == 1555; }
  bool is_busy() const { return (code & 0xff) == 5 || (code & 0xff) == 6; }
};

template <class T>
using Result = Expected<T, Failure>;

struct Blob {
  std::string bytes;
};
struct Null {};

enum class Type { Integer, Real, Text, Blob, Null };

class Statement;

// A read-only view of the current row of a stepped statement.
class Row {
 public:
  explicit Row(Statement& statement) : statement_(&statement) {}
  int count() const;
  std::optional<int> index(std::string_view column) const;
  std::string_view name(int column) const;
  Type type(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::string_view text_view(int column) const;  // valid until the next step

  // Convenience by position.
  std::optional<int64_t> opt_integer(int column) const;
  std::optional<std::string> opt_text(int column) const;

 private:
  Statement* statement_;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void reset();
  void bind(int index, int64_t value);
  void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  void bind(int index, std::string_view value);  // never NULL, also when empty
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, const Blob& value);
  void bind(int index, Null);
  void bind(int index, std::nullptr_t) { bind(index, Null{}); }
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value)
      bind(index, *value);
    else
      bind(index, Null{});
  }

  // Steps once: true with a row, false when done.
  Result<bool> step();
  Row row() { return Row(*this); }
  sqlite3_stmt* handle() const { return stmt_; }
  std::optional<int> column_index(std::string_view name);

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::vector<std::string> names_;  // filled on first lookup
};

class Connection {
 public:
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& path, std::chrono::milliseconds busy);
  ~Connection();
  // Closes now and answers how that went; the connection is spent afterwards, also when it failed.
  Result<void> close();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // How long a statement that meets another connection's lock keeps trying before it fails.
  void set_busy_timeout(std::chrono::milliseconds busy);
  // Runs one or more statements without results.
  Result<void> exec(std::string_view sql);
  // A cached prepared statement, reset and with its bindings cleared.
  Result<Statement*> prepare(std::string_view sql);

  // Runs a statement with bound arguments (positions 1...) and calls `each` for every row.
  template <class... A>
  Result<void> query(std::string_view sql, const std::function<void(Row&)>& each, const A&... args) {
    auto prepared = prepare(sql);
    if (!prepared) return unexpected(std::move(prepared).error());
    Statement* s = *prepared;
    // Reset on every way out, a throwing `each` included: a statement left mid-way keeps its read snapshot, and
    // the connection would go on reading old data.
    struct Reset {
      Statement* s;
      ~Reset() { s->reset(); }
    } reset{s};
    int i = 0;
    (s->bind(++i, args), ...);
    for (;;) {
      auto stepped = s->step();
      if (!stepped) return unexpected(std::move(stepped).error());
      if (!*stepped) break;
      Row row = s->row();
      each(row);
    }
    return {};
  }

  // Runs a statement to its end and answers the number of changed rows.
  template <class... A>
  Result<int64_t> execute(std::string_view sql, const A&... args) {
    auto done = query(
        sql, [](Row&) {}, args...);
    if (!done) return unexpected(std::move(done).error());
    return changes();
  }

  // The first column of the first row, if any.
  template <class... A>
  Result<std::optional<int64_t>> scalar(std::string_view sql, const A&... args) {
    std::optional<int64_t> out;
    auto done = query(
        sql,
        [&](Row& r) {
          if (!out && r.type(0) != Type::Null) out = r.integer(0);
        },
        args...);
    if (!done) return unexpected(std::move(done).error());
    return out;
  }

  int64_t changes() const;
  int64_t last_insert_rowid() const;
  // Still on the file at its path, and answers a statement that reads it, outside any transaction.
  bool ping();
  // True between BEGIN and its COMMIT or ROLLBACK.
  bool in_transaction() const;
  // Resets every statement still under way and rolls back an open transaction. False when the connection
  // could not be brought back to that state.
  bool settle();
  sqlite3* handle() const { return db_; }
  Failure failure() const;

  std::chrono::steady_clock::time_point opened_at;
  std::chrono::steady_clock::time_point released_at;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  // Most recently used first; at most `cache_limit` statements stay prepared.
  std::list<std::pair<std::string, std::unique_ptr<Statement>>> cache_;
  std::unordered_map<std::string_view, decltype(cache_)::iterator> index_;
  static constexpr size_t cache_limit = 100;
};

struct PoolOptions {
  std::filesystem::path path;
  size_t max_connections = 4;
  std::chrono::milliseconds acquire_timeout{30000};
  // How long a writer waits for its turn; then it fails, so that one hung write never blocks every other.
  std::chrono::milliseconds writer_timeout{30000};
  std::chrono::milliseconds busy_timeout{5000};
  std::chrono::milliseconds idle_timeout{600'000};    // an idle connection is closed after this
  std::chrono::milliseconds max_lifetime{1'800'000};  // and any connection after this, once it is idle
};

class Pool;

// A borrowed connection; goes back to the pool when destroyed.
class Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Connection> connection) : pool_(pool), connection_(std::move(connection)) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = default;
  ~Lease();
  Connection& operator*() { return *connection_; }
  Connection* operator->() { return connection_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> connection_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(PoolOptions options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Waits in arrival order for a connection, opening one when fewer than the maximum exist. An idle connection
  // is pinged before it is handed out; one that does not answer is closed and a new one opened in its place.
  Result<Lease> acquire();
  // Takes the writer's turn (first come, first served), then a connection, and runs `work` inside
  // BEGIN IMMEDIATE ... COMMIT. A failed `work` rolls back. A writer that waits longer than the writer
  // time-out for its turn fails without running `work`.
  template <class T>
  Result<T> write(const std::function<Result<T>(Connection&)>& work);
  // Takes the writer's turn and a connection for one statement that needs no transaction of its own.
  template <class T>
  Result<T> write_statement(const std::function<Result<T>(Connection&)>& work);
  // Background work calls this around its writes, so that at most one background writer waits in the queue.
  std::mutex& background_writer() { return background_; }

  const PoolOptions& options() const { return options_; }
  // Connections open now, borrowed or idle.
  size_t open_connections();
  // Waits until at most `count` connections are open, or `bound` has passed; true when they are.
  bool wait_for_open_connections(size_t count, std::chrono::milliseconds bound);

 private:
  friend class Lease;
  void release(std::unique_ptr<Connection> connection);
  bool expired(const Connection& connection, std::chrono::steady_clock::time_point now) const;
  // Closes idle connections as they pass their idle time-out or their lifetime, also while nobody borrows.
  void close_expired();
  class WriterTurn;

  PoolOptions options_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::deque<uint64_t> waiting_;  // tickets of borrowers, oldest first
  uint64_t next_ticket_ = 0;
  std::vector<std::unique_ptr<Connection>> idle_;
  size_t open_ = 0;
  bool closing_ = false;
  std::condition_variable expiry_;  // wakes the closer when idle connections change or the pool goes
  std::thread closer_;

  std::mutex writers_mutex_;
  std::condition_variable writers_cv_;
  std::deque<uint64_t> writers_waiting_;  // tickets, oldest first
  uint64_t writer_next_ = 0;
  bool writer_active_ = false;

  std::mutex background_;
};

// Holds the writer's turn for the lifetime of the object.
class Pool::WriterTurn {
 public:
  // Waits in arrival order, at most the writer time-out.
  static Result<WriterTurn> take(Pool& pool);
  WriterTurn(WriterTurn&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
  WriterTurn& operator=(WriterTurn&&) = delete;
  ~WriterTurn();

 private:
  explicit WriterTurn(Pool* pool) : pool_(pool) {}
  Pool* pool_;
};

template <class T>
Result<T> Pool::write(const std::function<Result<T>(Connection&)>& work) {
  auto turn = WriterTurn::take(*this);
  if (!turn) return unexpected(std::move(turn).error());
  auto lease = acquire();
  if (!lease) return unexpected(std::move(lease).error());
  Connection& c = **lease;
  if (auto begun = c.exec("BEGIN IMMEDIATE"); !begun) return unexpected(std::move(begun).error());
  // Every way out but the commit, a throw included, leaves the transaction open: giving the lease back settles
  // the connection, which rolls it back before the next writer's turn.
  auto result = work(c);
  if (!result) return result;
  if (auto committed = c.exec("COMMIT"); !committed) return unexpected(std::move(committed).error());
  return result;
}

template <class T>
Result<T> Pool::write_statement(const std::function<Result<T>(Connection&)>& work) {
  auto turn = WriterTurn::take(*this);
  if (!turn) return unexpected(std::move(turn).error());
  auto lease = acquire();
  if (!lease) return unexpected(std::move(lease).error());
  return work(**lease);
}

}  // namespace platform::sql
