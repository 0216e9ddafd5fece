/*
 * Wraps SQLite in prepared statements, connections and a bounded pool of connections shared by
 * threads. A borrower acquires a lease, prepares statements through its connection, binds, steps
 * and reads rows that view the statement's current result. When the lease ends, the pool settles
 * the connection and keeps it idle or closes it, while a background thread closes idle ones whose
 * time is up. The pool's counters and idle list change under one mutex, and the turn to write has
 * a queue and mutex of its own. Statements are cached per connection, so they must not be used
 * after it closes.
 */
#include "platform/sql/sql.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace platform::sql {

// --- Row ---------------------------------------------------------------------------------------------------

int Row::count() const { return sqlite3_column_count(statement_->handle()); }
std::optional<int> Row::index(std::string_view column) const { return statement_->column_index(column); }
std::string_view Row::name(int column) const {
  const char* n = sqlite3_column_name(statement_->handle(), column);
  return n ? n : "";
}

// Ask for the type before reading the value: SQLite leaves the type undefined once a read has
// converted the column, for instance an integer fetched as text.
Type Row::type(int column) const {
  switch (sqlite3_column_type(statement_->handle(), column)) {
    case SQLITE_INTEGER:
      return Type::Integer;
    case SQLITE_FLOAT:
      return Type::Real;
    case SQLITE_TEXT:
      return Type::Text;
    case SQLITE_BLOB:
      return Type::Blob;
    default:
      return Type::Null;
  }
}

int64_t Row::integer(int column) const { return sqlite3_column_int64(statement_->handle(), column); }
double Row::real(int column) const { return sqlite3_column_double(statement_->handle(), column); }

// The text is fetched before its size, because fetching may convert the value and change its byte
// count. The view points into SQLite's memory and ends with the next step, reset or conversion of
// that column; text() makes a copy that lasts. NULL and empty text both come out empty here, and
// opt_text tells them apart.
std::string_view Row::text_view(int column) const {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_->handle(), column));
  int size = sqlite3_column_bytes(statement_->handle(), column);
  return data ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}
std::string Row::text(int column) const { return std::string(text_view(column)); }

std::optional<int64_t> Row::opt_integer(int column) const {
  if (type(column) == Type::Null) return std::nullopt;
  return integer(column);
}
std::optional<std::string> Row::opt_text(int column) const {
  if (type(column) == Type::Null) return std::nullopt;
  return text(column);
}

// --- Statement ---------------------------------------------------------------------------------------------

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
Statement::~Statement() { sqlite3_finalize(stmt_); }

// A reset alone keeps the old bindings, so a parameter that the next user of a cached statement
// leaves unbound would silently carry the previous value. Cleared, it is NULL.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// Parameter indexes start at 1, unlike the column indexes of Row, which start at 0.
void Statement::bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void Statement::bind(int index, std::string_view value) {
  // A null pointer would store NULL; an empty text must stay an empty text.
  sqlite3_bind_text64(stmt_, index, value.data() ? value.data() : "", value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::bind(int index, const Blob& value) {
  sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
}
void Statement::bind(int index, Null) { sqlite3_bind_null(stmt_, index); }

// True means a row is ready to read, false that the statement has finished. The failure text comes
// from the connection, so it is taken at once, before another call on that connection replaces it.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return unexpected(Failure{sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)});
}

// The names are read at the first lookup and kept for the statement's life. The comparison is
// exact, and with duplicate names the leftmost wins: for columns a, b, a the name "a" gives 0.
std::optional<int> Statement::column_index(std::string_view name) {
  if (names_.empty()) {
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char* c = sqlite3_column_name(stmt_, i);
      names_.emplace_back(c ? c : "");
    }
  }
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

// --- Connection --------------------------------------------------------------------------------------------

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path,
                                                     std::chrono::milliseconds busy) {
  // SQLite opens the file and its companions itself, and would wait for ever to read a pipe put in the place of
  // any of them. Whatever stands there must be a regular file.
  if (path != ":memory:" && !path.empty()) {
    // For app.db this checks app.db, app.db-wal, app.db-shm and app.db-journal. A name that does
    // not exist passes, since SQLite may create it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::path file = path.string() + suffix;
      struct stat st;
      if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return unexpected(Failure{file.string() + ": not a regular file", SQLITE_CANTOPEN});
    }
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close; with no handle the text comes from the code alone.
    Failure failure{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc};
    sqlite3_close(db);
    return unexpected(failure);
  }
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<Connection> connection(new Connection(db));
  connection->set_busy_timeout(busy);
  // Switching a new file to the write-ahead log answers "database is locked" at once, without the busy
  // handler, while another process opens the same file; so it is tried again for as long as the handler would.
  auto deadline = std::chrono::steady_clock::now() + busy;
  // An error other than busy ends the loop at once, and a busy time of zero still gives one
  // attempt. An early return destroys the connection, which closes the handle.
  for (;;) {
    auto wal = connection->exec("PRAGMA journal_mode = WAL");
    if (wal) break;
    if (!wal.error().is_busy() || std::chrono::steady_clock::now() >= deadline)
      return unexpected(std::move(wal).error());
    sqlite3_sleep(5);
  }
  // SQLite keeps this setting per connection, not in the file, so each newly opened one has to
  // switch it on.
  if (auto fk = connection->exec("PRAGMA foreign_keys = ON"); !fk) return unexpected(std::move(fk).error());
  connection->opened_at = std::chrono::steady_clock::now();
  return connection;
}

void Connection::set_busy_timeout(std::chrono::milliseconds busy) {
  sqlite3_busy_timeout(db_, static_cast<int>(busy.count()));
}

// Cached statements are finalized before the handle goes. The v2 close accepts a null handle, left
// by a successful close(), and puts off the real close while something still uses the connection.
Connection::~Connection() {
  index_.clear();
  cache_.clear();
  sqlite3_close_v2(db_);
}

// Unlike the destructor, this reports whether the handle really closed. On failure the handle
// stays set, so the call can be repeated; after a success, a second call answers SQLITE_MISUSE.
// Either way the statement cache is gone, and with it the pointers that prepare returned.
Result<void> Connection::close() {
  index_.clear();
  cache_.clear();
  if (!db_) return unexpected(Failure{"connection is closed", SQLITE_MISUSE});
  int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) {
    db_ = nullptr;
    return {};
  }
  Failure failure{sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)};
  // The destructor closes it once whatever held it open has finished.
  return unexpected(failure);
}

Failure Connection::failure() const { return Failure{sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)}; }

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Failure failure{message ? message : sqlite3_errstr(rc), sqlite3_extended_errcode(db_)};
    sqlite3_free(message);
    return unexpected(failure);
  }
  return {};
}

// Keeps the most recently used statements at the front of the list and drops the last one beyond
// the limit. The pointer stays owned by the cache and is valid until its entry is evicted or the
// connection closes. Preparing the same text again returns the same statement, reset, so a loop
// still stepping through it would lose its place.
Result<Statement*> Connection::prepare(std::string_view sql) {
  if (auto found = index_.find(sql); found != index_.end()) {
    // Splicing moves the list node without invalidating iterators, so the index entry remains
    // correct.
    cache_.splice(cache_.begin(), cache_, found->second);
    Statement* s = found->second->second.get();
    s->reset();
    return s;
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return unexpected(failure());
  cache_.emplace_front(std::string(sql), std::make_unique<Statement>(db_, stmt));
  index_[cache_.front().first] = cache_.begin();
  if (cache_.size() > cache_limit) {
    // The index entry goes first, because its key is read from the list entry that pop_back
    // destroys.
    index_.erase(cache_.back().first);
    cache_.pop_back();
  }
  return cache_.front().second.get();
}

bool Connection::ping() {
  // A connection whose file was replaced or deleted would go on reading and writing a file nobody sees.
  int moved = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved) return false;
  // Reading the schema's version touches the database file, not only the handle.
  auto version = scalar("PRAGMA schema_version");
  return version && !in_transaction();
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Unfinished statements are reset first, since one left in mid-read keeps its snapshot even
// without an explicit transaction. The walk covers every statement of the handle, cached or not.
bool Connection::settle() {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
    if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
  if (in_transaction()) (void)exec("ROLLBACK");
  return !in_transaction();
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// --- Pool --------------------------------------------------------------------------------------------------

Lease::~Lease() {
  // Returning the connection uses the pool's mutex and lists, so the pool must outlive its leases.
  if (pool_ && connection_) pool_->release(std::move(connection_));
}

Pool::Pool(PoolOptions options) : options_(std::move(options)) {
  closer_ = std::thread([this] { close_expired(); });
}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the closer cannot check the flag, miss the notification and then
    // sleep on.
    closing_ = true;
  }
  expiry_.notify_all();
  closer_.join();
}

// Either limit is enough. With an idle limit of 10 minutes and a lifetime of 30, a connection
// released 2 minutes ago but opened 31 minutes ago has expired.
bool Pool::expired(const Connection& connection, std::chrono::steady_clock::time_point now) const {
  return now - connection.released_at >= options_.idle_timeout || now - connection.opened_at >= options_.max_lifetime;
}

void Pool::close_expired() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  while (!closing_) {
    auto now = Clock::now();
    std::vector<std::unique_ptr<Connection>> gone;
    std::optional<Clock::time_point> next;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(**it, now)) {
        gone.push_back(std::move(*it));
        it = idle_.erase(it);
        continue;
      }
      // The earlier limit counts: opened at minute 0 with a lifetime of 12, released at minute 5
      // with an idle limit of 10, it is due at minute 12, not 15.
      auto due = std::min((*it)->released_at + options_.idle_timeout, (*it)->opened_at + options_.max_lifetime);
      next = next ? std::min(*next, due) : due;
      ++it;
    }
    if (!gone.empty()) {
      // Closing may checkpoint the log; nobody waits for that.
      lock.unlock();
      size_t closed = gone.size();
      gone.clear();
      lock.lock();
      // The count falls only after the files are closed, so the pool never has more open than it
      // counts. The lock was dropped meanwhile, so the scan starts again with a fresh look at the
      // list and the closing flag.
      open_ -= closed;
      available_.notify_all();
      continue;
    }
    // With nothing idle there is no due time, and the thread sleeps until a release or the
    // destructor wakes it.
    if (next)
      expiry_.wait_until(lock, *next);
    else
      expiry_.wait(lock);
  }
}

size_t Pool::open_connections() {
  std::lock_guard lock(mutex_);
  return open_;
}

bool Pool::wait_for_open_connections(size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return available_.wait_for(lock, bound, [&] { return open_ <= count; });
}

// Borrowers are served in order of arrival by ticket, so a newcomer cannot overtake one already
// waiting. Only the front ticket may proceed, which is why waiters are woken together.
Result<Lease> Pool::acquire() {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + options_.acquire_timeout;
  std::unique_lock lock(mutex_);
  uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  auto my_turn = [&] { return waiting_.front() == ticket && (!idle_.empty() || open_ < options_.max_connections); };
  if (!available_.wait_until(lock, deadline, my_turn)) {
    // An abandoned ticket left at the front would block everyone behind it.
    std::erase(waiting_, ticket);
    available_.notify_all();
    return unexpected(Failure{"pool timed out while waiting for an open connection", SQLITE_BUSY});
  }
  waiting_.pop_front();
  // The slot of a connection taken from the idle ones stays this borrower's, whatever the ping says.
  std::unique_ptr<Connection> connection;
  while (!idle_.empty()) {
    // The most recently released connection is taken first, which lets surplus ones at the front
    // of the list reach their idle limit.
    connection = std::move(idle_.back());
    idle_.pop_back();
    if (!expired(*connection, Clock::now())) break;
    connection.reset();  // closed on the way
    --open_;
  }
  // The slot is claimed before the lock is dropped, so others cannot exceed the maximum while this
  // one opens. With 4 open and the only 2 idle ones expired, the count goes 4, 3, 2 and then 3.
  if (!connection) ++open_;
  // The ping and the opening touch the disk and may wait on a busy database, so they run without
  // the lock.
  lock.unlock();
  available_.notify_all();
  if (connection && connection->ping()) return Lease(this, std::move(connection));
  connection.reset();
  auto opened = Connection::open(options_.path, options_.busy_timeout);
  if (!opened) {
    std::lock_guard relock(mutex_);
    --open_;
    available_.notify_all();
    return unexpected(std::move(opened).error());
  }
  return Lease(this, std::move(*opened));
}

// Settling and closing run outside the lock. A kept connection has been moved into the idle list,
// so the reset below does nothing for it; otherwise it closes the file before the slot is given
// back.
void Pool::release(std::unique_ptr<Connection> connection) {
  auto now = std::chrono::steady_clock::now();
  connection->released_at = now;
  // A borrower that left by a throw, or began a transaction of its own and never ended it, must not hand its
  // snapshot or its lock to the next one; a connection that cannot be settled is closed instead, and so is one
  // that has lived its time.
  bool kept = connection->settle() && !expired(*connection, now);
  if (kept) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }
  connection.reset();
  if (!kept) {
    std::lock_guard lock(mutex_);
    --open_;
  }
  available_.notify_all();
  expiry_.notify_all();
}

// Admits one writer at a time, in order of arrival, since SQLite allows only one writer per
// database. The turn lasts as long as the returned object.
Result<Pool::WriterTurn> Pool::WriterTurn::take(Pool& pool) {
  auto deadline = std::chrono::steady_clock::now() + pool.options_.writer_timeout;
  std::unique_lock lock(pool.writers_mutex_);
  uint64_t ticket = pool.writer_next_++;
  pool.writers_waiting_.push_back(ticket);
  auto my_turn = [&] { return !pool.writer_active_ && pool.writers_waiting_.front() == ticket; };
  if (!pool.writers_cv_.wait_until(lock, deadline, my_turn)) {
    std::erase(pool.writers_waiting_, ticket);
    // The writer behind this one may now be first.
    pool.writers_cv_.notify_all();
    return unexpected(Failure{"timed out waiting for the turn to write", SQLITE_BUSY});
  }
  pool.writers_waiting_.pop_front();
  pool.writer_active_ = true;
  return WriterTurn(&pool);
}

Pool::WriterTurn::~WriterTurn() {
  if (!pool_) return;
  {
    std::lock_guard lock(pool_->writers_mutex_);
    pool_->writer_active_ = false;
  }
  pool_->writers_cv_.notify_all();
}

}  // namespace platform::sql
