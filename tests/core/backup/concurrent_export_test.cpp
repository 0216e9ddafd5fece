// An export taken while articles are being written holds one committed moment of the database: every transaction
// of the writer is in it wholly or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/backup/backup.hpp"
#include "core/store/store.hpp"
#include "platform/sql/sql.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tidewell_core;
using platform::sql::Connection;

// One thread commits batches of ten articles while the test exports the same database. Each batch
// also stores the running total in its own transaction, so a copy shows by itself whether it was
// cut mid-batch. The archive is staged into a separate directory, and the article count there is
// compared with the stored total.
TEST(BackupExport, TakenDuringWritesHoldsWholeTransactionsOnly) {
  test_support::TempDir dir, out, other;
  auto sealer = platform::secrets::file_sealer(dir / "key");
  auto store = store::Store::open(dir / "tidewell.db", sealer);
  ASSERT_TRUE(store) << store.error().display();
  {
    auto c = Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->execute("INSERT INTO feeds (id, title, url, created_at) VALUES (1, 'busy', 'https://e/b', 1)"));
  }

  // Each transaction adds ten articles and records the total beside them.
  std::mutex m;
  std::condition_variable started;
  int committed = 0;
  std::atomic<bool> stop{false};
  std::string writer_error;
  std::thread writer([&] {
    auto c = Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
    if (!c) return;
    for (int batch = 0; !stop; ++batch) {
      bool ok = static_cast<bool>((*c)->exec("BEGIN IMMEDIATE"));
      // Guids run on from batch to batch, so batch 2 inserts g20 to g29 and none repeats. After a
      // failed statement, ok skips the rest of the batch, COMMIT included.
      for (int i = 0; ok && i < 10; ++i)
        ok = static_cast<bool>((*c)->execute(
            "INSERT INTO articles (feed_id, guid, title, content_text, created_at) VALUES (1, ?, 't', 'body', 1)",
            "g" + std::to_string(batch * 10 + i)));
      // Replacing keeps a single row: 10 after batch 0, 200 after batch 19.
      ok = ok && (*c)->execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('written', ?)",
                               std::to_string((batch + 1) * 10));
      ok = ok && (*c)->exec("COMMIT");
      std::lock_guard lock(m);
      if (!ok) {
        writer_error = (*c)->failure().message;
        started.notify_all();
        return;
      }
      ++committed;
      started.notify_all();
    }
  });
  {
    std::unique_lock lock(m);
    // A writer error ends the wait too, since a stopped writer would never reach 20 commits.
    started.wait(lock, [&] { return committed >= 20 || !writer_error.empty(); });
  }
  auto manifest = backup::export_backup(dir.path(), out / "busy.qmbackup", false, std::nullopt, "1");
  int after_export;
  {
    std::unique_lock lock(m);
    // Read while the writer still runs: batches it commits on its way to stopping would loosen the
    // upper bound checked at the end.
    after_export = committed;
  }
  stop = true;
  // Joined before any assertion can return from the test, because destroying a joinable thread
  // terminates the process. After it, writer_error needs no lock.
  writer.join();
  ASSERT_EQ(writer_error, "");
  ASSERT_TRUE(manifest) << manifest.error().display();

  ASSERT_TRUE(backup_restore::prepare(other.path(), out / "busy.qmbackup", sealer));
  auto c = Connection::open(other / ".qmbackup-pending" / "data.db", std::chrono::milliseconds(5000));
  ASSERT_TRUE(c);
  int64_t articles = -1;
  std::string recorded;
  ASSERT_TRUE((*c)->query("SELECT count(*) FROM articles WHERE feed_id = 1",
                          [&](platform::sql::Row& r) { articles = r.integer(0); }));
  ASSERT_TRUE((*c)->query("SELECT value FROM settings WHERE key = 'written'",
                          [&](platform::sql::Row& r) { recorded = r.text(0); }));
  // A copy cut inside a batch would differ here, say 237 articles beside a recorded 230. A missing
  // total leaves recorded empty and fails as well.
  EXPECT_EQ(std::to_string(articles), recorded);
  // The 20 batches awaited before the export make 200 articles.
  EXPECT_GE(articles, 200);
  EXPECT_LE(articles, static_cast<int64_t>(after_export) * 10);
}

}  // namespace
