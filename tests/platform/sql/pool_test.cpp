/*
 * Checks the SQLite connection pool against real database files: what is undone when a write is
 * abandoned, how writers queue, when idle connections close, and what happens when the file is
 * replaced. Writes pass a body to write(), whose Result decides between commit and rollback, while
 * reads borrow a lease from acquire() that gives its connection back at the end of its scope. Lock
 * and snapshot effects are provoked by opening a second Pool on the same path, standing in for
 * another process. Tests share no database, since each makes its own temporary directory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/sql.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using platform::sql::Connection;
using platform::sql::Pool;
using platform::sql::PoolOptions;
using platform::sql::Result;
using platform::sql::Row;

PoolOptions options_for(const std::filesystem::path& path) {
  PoolOptions options;
  options.path = path;
  // A lock left behind shows as a busy failure; a short wait keeps that failure quick.
  options.busy_timeout = std::chrono::milliseconds(200);
  return options;
}

// Drops the value execute yields on success, so the result has the Result<void> type a write body
// must return; a failure is moved across unchanged. Table t must already exist.
Result<void> insert(Connection& c, const std::string& value) {
  auto done = c.execute("INSERT INTO t (v) VALUES (?)", value);
  if (!done) return platform::unexpected(std::move(done).error());
  return {};
}

// Reads through a connection of its own, outside the pools under test, so it sees committed rows
// alone. Ordering by id gives the order of insertion.
std::vector<std::string> values(const std::filesystem::path& path) {
  auto c = Connection::open(path, std::chrono::milliseconds(1000));
  EXPECT_TRUE(c);
  std::vector<std::string> out;
  EXPECT_TRUE((*c)->query("SELECT v FROM t ORDER BY id", [&](Row& r) { out.push_back(r.text(0)); }));
  return out;
}

TEST(Pool, AWriteLeftByAnyWayRollsBackAndHoldsNoLock) {
  struct Case {
    const char* what;
    std::function<void(Pool&)> leave;  // writes "lost" and does not commit it
    bool throws;
  };
  // The returned function captures `after` by value because it outlives this call. The Result of
  // the write is discarded, while an exception from the body passes on to the test.
  auto write_then = [](std::function<Result<void>(Connection&)> after) {
    return [after](Pool& pool) {
      (void)pool.write<void>([&](Connection& c) -> Result<void> {
        if (auto done = insert(c, "lost"); !done) return done;
        return after(c);
      });
    };
  };
  const std::vector<Case> cases = {
      {"the body fails", write_then([](Connection&) -> Result<void> {
         return platform::unexpected(platform::sql::Failure{"no", 1});
       }),
       false},
      {"the body throws", write_then([](Connection&) -> Result<void> { throw std::runtime_error("body"); }), true},
      {"a row callback throws", write_then([](Connection& c) -> Result<void> {
         return c.query("SELECT v FROM t", [](Row&) { throw std::runtime_error("row"); });
       }),
       true},
      {"a borrower's own transaction is left by a throw",
       [](Pool& pool) {
         // The lease is destroyed while the exception unwinds, with the transaction still open. No
         // write() is there to roll back, so giving the connection back has to do it.
         auto lease = pool.acquire();
         ASSERT_TRUE(lease);
         // IMMEDIATE takes the write lock here rather than at the first change, so a lock left
         // behind would block the writers that follow.
         ASSERT_TRUE((*lease)->exec("BEGIN IMMEDIATE"));
         ASSERT_TRUE(insert(**lease, "lost"));
         throw std::runtime_error("borrower");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    auto path = dir / "t.db";
    Pool pool(options_for(path));
    ASSERT_TRUE(pool.write<void>([](Connection& db) { return db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"); }));
    if (c.throws)
      EXPECT_THROW(c.leave(pool), std::runtime_error);
    else
      c.leave(pool);
    // Another process's writer gets the lock, and this pool's next transaction begins and commits.
    Pool other(options_for(path));
    // If the abandoned write still held the lock, this would fail as busy after the 200 ms wait
    // instead of committing.
    auto elsewhere = other.write<void>([](Connection& db) { return insert(db, "other"); });
    EXPECT_TRUE(elsewhere) << (elsewhere ? "" : elsewhere.error().message);
    auto again = pool.write<void>([](Connection& db) { return insert(db, "kept"); });
    EXPECT_TRUE(again) << (again ? "" : again.error().message);
    // The exact list proves the rollback too: a "lost" that had been committed would stand before
    // "other".
    EXPECT_EQ(values(path), (std::vector<std::string>{"other", "kept"}));
  }
}

TEST(Pool, AThrowingRowCallbackLeavesNoOldSnapshotBehind) {
  test_support::TempDir dir;
  auto path = dir / "t.db";
  Pool pool(options_for(path));
  ASSERT_TRUE(pool.write<void>([](Connection& c) -> Result<void> {
    QM_CHECK(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    for (const char* v : {"a", "b", "c"}) QM_CHECK(insert(c, v));
    return {};
  }));
  auto lease = pool.acquire();
  ASSERT_TRUE(lease);
  // The callback throws on the first of three rows, so the statement is interrupted midway. The
  // lease is kept, because the later count has to run on this very connection.
  EXPECT_THROW((void)(*lease)->query("SELECT v FROM t", [](Row&) { throw std::runtime_error("row"); }),
               std::runtime_error);
  // A statement left on its first row would keep the connection reading from before this write.
  Pool writer(options_for(path));
  ASSERT_TRUE(writer.write<void>([](Connection& c) { return insert(c, "d"); }));
  auto count = (*lease)->scalar("SELECT count(*) FROM t");
  ASSERT_TRUE(count);
  // Three rows from the setup plus "d" make 4; a connection still reading its old snapshot would
  // answer 3.
  EXPECT_EQ(*count, 4);
}

TEST(Pool, AWriterThatWaitsTooLongForItsTurnFailsAndTheNextOneProceeds) {
  test_support::TempDir dir;
  auto path = dir / "t.db";
  auto options = options_for(path);
  // Far shorter than the time the hung write holds the turn, so each blocked writer gives up
  // quickly.
  options.writer_timeout = std::chrono::milliseconds(20);
  Pool pool(options);
  ASSERT_TRUE(pool.write<void>([](Connection& db) { return db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"); }));

  // A write that hangs while it holds the turn.
  std::promise<void> holding, release;
  std::thread hung([&] {
    EXPECT_TRUE(pool.write<void>([&](Connection& c) -> Result<void> {
      // Signalled from inside the body, so the main thread goes on only when the turn is really
      // taken.
      holding.set_value();
      release.get_future().wait();
      return insert(c, "hung");
    }));
  });
  holding.get_future().wait();
  // Both ways of writing queue for the same turn, and both must report the time-out as a busy
  // failure.
  for (const char* kind : {"write", "write_statement"}) {
    auto blocked = std::string(kind) == "write"
                       ? pool.write<void>([](Connection& c) { return insert(c, "blocked"); })
                       : pool.write_statement<void>([](Connection& c) { return insert(c, "blocked"); });
    ASSERT_FALSE(blocked) << kind;
    EXPECT_TRUE(blocked.error().is_busy()) << kind << ": " << blocked.error().message;
  }
  // Reading never waits for the turn.
  auto lease = pool.acquire();
  ASSERT_TRUE(lease);
  EXPECT_TRUE((*lease)->scalar("SELECT count(*) FROM t"));

  release.set_value();
  // Joining first makes sure "hung" is committed before "after" is written, which fixes the order
  // checked below.
  hung.join();
  // The writers that gave up left no ticket behind: the next one takes the turn at once.
  auto after = pool.write<void>([](Connection& c) { return insert(c, "after"); });
  EXPECT_TRUE(after) << (after ? "" : after.error().message);
  EXPECT_EQ(values(path), (std::vector<std::string>{"hung", "after"}));
}

TEST(Pool, ClosesIdleConnectionsOnItsOwnOnceTheyPassTheirLimits) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    // Each case sets one limit to 20 ms and the other to 10 or 30 minutes, so only the limit it
    // names can close the connections.
    milliseconds idle, lifetime;
  } cases[] = {
      {"idle time-out", milliseconds(20), milliseconds(1'800'000)},
      {"lifetime", milliseconds(600'000), milliseconds(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    auto options = options_for(dir / "t.db");
    options.idle_timeout = c.idle;
    options.max_lifetime = c.lifetime;
    Pool pool(options);
    {
      // Holding two leases at once forces two connections to open; both become idle at the end of
      // the block.
      auto a = pool.acquire(), b = pool.acquire();
      ASSERT_TRUE(a && b);
    }
    // Nobody borrows again: the pool closes them by itself.
    EXPECT_TRUE(pool.wait_for_open_connections(0, std::chrono::seconds(30)));
    EXPECT_FALSE(std::filesystem::exists(dir / "t.db-wal"));  // the last connection closed checkpoints the log
    auto again = pool.acquire();
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)->scalar("SELECT 1"));
  }
  // Within their limits they stay open for the next borrower.
  test_support::TempDir dir;
  Pool pool(options_for(dir / "t.db"));
  {
    auto a = pool.acquire(), b = pool.acquire();
    ASSERT_TRUE(a && b);
  }
  EXPECT_EQ(pool.open_connections(), 2u);
}

TEST(Pool, HandsOutNoConnectionWhoseFileWasReplaced) {
  test_support::TempDir dir;
  auto path = dir / "t.db";
  Pool pool(options_for(path));
  ASSERT_TRUE(pool.write<void>([](Connection& c) -> Result<void> {
    QM_CHECK(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    return insert(c, "old");
  }));
  {
    // The log is emptied, so that the file that takes the old one's place starts without its frames.
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    ASSERT_TRUE((*lease)->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // This one idle connection still has the old file open, and it is the one the pool must not lend
  // after the rename.
  ASSERT_EQ(pool.open_connections(), 1u);
  {
    auto fresh = Connection::open(dir / "new.db", std::chrono::milliseconds(1000));
    ASSERT_TRUE(fresh);
    // DELETE mode keeps the replacement in a single file, so the rename moves the whole database.
    ASSERT_TRUE((*fresh)->exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    ASSERT_TRUE(insert(**fresh, "new"));
  }
  // The rename changes what the path names, not what an open handle refers to: a reused connection
  // would still read "old".
  std::filesystem::rename(dir / "new.db", path);
  auto lease = pool.acquire();
  ASSERT_TRUE(lease);
  std::vector<std::string> seen;
  ASSERT_TRUE((*lease)->query("SELECT v FROM t", [&](Row& r) { seen.push_back(r.text(0)); }));
  EXPECT_EQ(seen, std::vector<std::string>{"new"});
}

}  // namespace
