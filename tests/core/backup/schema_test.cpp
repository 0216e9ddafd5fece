// A backup made by an older version carries an older schema: staging migrates it, and after the restart the live
// database is at the current version with the old rows in it. A database from anything else is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/backup/backup.hpp"
#include "core/store/migrations.hpp"
#include "core/store/store.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/sql/sql.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::read_file;

namespace fs = std::filesystem;
using namespace tidewell_core;
using platform::sql::Connection;

std::unique_ptr<Connection> connect(const fs::path& db) {
  auto c = Connection::open(db, std::chrono::milliseconds(5000));
  EXPECT_TRUE(c);
  return std::move(*c);
}

// A database as the first released version left it: its one migration applied and recorded in the ledger.
// `ledger` rows past the first are written as they stand, which is how a newer or foreign schema is made.
void make_database(const fs::path& db, const std::string& extra_ledger_sql = "") {
  auto c = connect(db);
  const auto& first = store::migrations().front();
  ASSERT_TRUE(c->exec(
      "CREATE TABLE schema_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
      "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL, "
      "execution_time BIGINT NOT NULL)"));
  ASSERT_TRUE(c->exec(first.sql));
  ASSERT_TRUE(
      c->execute("INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                 "VALUES (?, ?, TRUE, ?, 1)",
                 first.version, first.description, platform::sql::Blob{platform::crypto::sha384(first.sql)}));
  ASSERT_TRUE(
      c->execute("INSERT INTO feeds (title, url, created_at) VALUES ('from the old version', 'https://e/old', 1)"));
  ASSERT_TRUE(c->execute("INSERT INTO settings (key, value) VALUES ('old-key', 'old value')"));
  if (!extra_ledger_sql.empty()) {
    ASSERT_TRUE(c->exec(extra_ledger_sql));
  }
}

// A database of this version, then `sql` run on it.
void full_database(const fs::path& db, const std::string& sql) {
  {
    auto store =
        store::Store::open(db, platform::secrets::file_sealer(db.parent_path() / (db.stem().string() + "-key")));
    ASSERT_TRUE(store) << store.error().display();
  }
  ASSERT_TRUE(connect(db)->exec(sql));
}

// A backup archive of `db`, written by our own writer.
fs::path archive_of(const fs::path& db, const fs::path& archive) {
  test_support::TempDir empty;
  backup::BackupManifest manifest;
  manifest.app_version = "0.1.0";
  auto written = backup::write_archive(archive, db, empty.path(), manifest, std::nullopt);
  EXPECT_TRUE(written) << written.error().display();
  return archive;
}

void make_live(const fs::path& dir) {
  auto store = store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store) << store.error().display();
  auto c = connect(dir / "tidewell.db");
  ASSERT_TRUE(c->execute("INSERT INTO feeds (title, url, created_at) VALUES ('live', 'https://e/live', 1)"));
}

std::string feeds(const fs::path& db) {
  std::string out;
  EXPECT_TRUE(connect(db)->query("SELECT title FROM feeds WHERE url LIKE 'https://e/%' ORDER BY id",
                                 [&](platform::sql::Row& r) { out += r.text(0) + ";"; }));
  return out;
}

std::vector<int64_t> ledger(const fs::path& db) {
  std::vector<int64_t> out;
  EXPECT_TRUE(connect(db)->query("SELECT version FROM schema_migrations WHERE success ORDER BY version",
                                 [&](platform::sql::Row& r) { out.push_back(r.integer(0)); }));
  return out;
}

TEST(BackupSchema, AnOlderSchemaIsMigratedAndServesAfterTheRestart) {
  test_support::TempDir old_dir, dir, out;
  make_database(old_dir / "old.db");
  ASSERT_EQ(ledger(old_dir / "old.db"), std::vector<int64_t>{1});
  fs::path archive = archive_of(old_dir / "old.db", out / "old.qmbackup");
  make_live(dir.path());
  std::string live_before = read_file(dir / "tidewell.db");

  auto sealer = platform::secrets::file_sealer(dir / "key");
  auto staged = backup_restore::prepare(dir.path(), archive, sealer);
  ASSERT_TRUE(staged) << staged.error().display();
  EXPECT_EQ(staged->app_version, "0.1.0");
  // Staging touches nothing live.
  EXPECT_EQ(read_file(dir / "tidewell.db"), live_before);

  // The restart: the swap, then the same open as set-up.
  auto applied = backup_restore::apply_pending(dir.path());
  ASSERT_TRUE(applied) << applied.error().display();
  ASSERT_TRUE(*applied);
  auto store = store::Store::open(dir / "tidewell.db", sealer);
  ASSERT_TRUE(store) << store.error().display();
  std::vector<int64_t> every;
  for (const auto& m : store::migrations()) every.push_back(m.version);
  EXPECT_EQ(ledger(dir / "tidewell.db"), every);
  EXPECT_EQ(feeds(dir / "tidewell.db"), "from the old version;");
  auto value = store->get_setting("old-key");
  ASSERT_TRUE(value) << value.error().display();
  EXPECT_EQ(value->value_or(""), "old value");
}

TEST(BackupSchema, AForeignDatabaseIsRefusedAndNothingIsStaged) {
  test_support::TempDir dir, out;
  make_live(dir.path());
  std::string live_before = read_file(dir / "tidewell.db");
  const auto& first = store::migrations().front();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string text;
  } cases[] = {
      // The database's own words, not a guess at what is wrong with it.
      {"not a database", [](const fs::path& db) { std::ofstream(db, std::ios::binary) << std::string(8192, 'x'); },
       "数据库错误: file is not a database"},
      {"another program's tables",
       [](const fs::path& db) { ASSERT_TRUE(connect(db)->exec("CREATE TABLE feeds(x); CREATE TABLE articles(x)")); },
       "备份文件无效: 不是完整有效的 Quillmoor 数据库"},
      {"a schema from a newer version",
       [](const fs::path& db) {
         make_database(db,
                       "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                       "VALUES (9999, 'later', TRUE, x'00', 1)");
       },
       "数据库迁移失败: migration 9999 was previously applied but is missing in the resolved migrations"},
      // Every migration recorded, and a table narrower than they make it: refused before it is staged, not at the
      // first statement of a later start that needs the column.
      {"a narrower feeds table beside a full ledger",
       [](const fs::path& db) {
         {
           auto store = store::Store::open(db, platform::secrets::file_sealer(db.parent_path() / "narrow-key"));
           ASSERT_TRUE(store) << store.error().display();
         }
         ASSERT_TRUE(connect(db)->exec("DROP TABLE feeds; CREATE TABLE feeds (id INTEGER PRIMARY KEY, url TEXT)"));
       },
       "数据库错误: 表 feeds 缺少列 title"},
      {"a table of this version missing",
       [](const fs::path& db) {
         {
           auto store = store::Store::open(db, platform::secrets::file_sealer(db.parent_path() / "missing-key"));
           ASSERT_TRUE(store) << store.error().display();
         }
         ASSERT_TRUE(connect(db)->exec("DROP TABLE marks"));
       },
       "数据库错误: 缺少表 marks"},
      // Every column there, and still not the schema that the program's statements rely on.
      {"feeds without their unique address",
       [](const fs::path& db) {
         full_database(db,
                       "PRAGMA writable_schema = ON; "
                       "UPDATE sqlite_master SET sql = replace(sql, 'url TEXT NOT NULL UNIQUE', 'url TEXT NOT NULL') "
                       "WHERE name = 'feeds'; "
                       "DELETE FROM sqlite_master WHERE name = 'sqlite_autoindex_feeds_1'; "
                       "PRAGMA writable_schema = OFF; VACUUM;");
       },
       "数据库错误: 表 feeds 的定义与本版本不同"},
      {"an extra column that must be filled",
       [](const fs::path& db) {
         full_database(db,
                       "DELETE FROM feeds; PRAGMA writable_schema = ON; "
                       "UPDATE sqlite_master SET sql = replace(sql, 'url TEXT NOT NULL UNIQUE', "
                       "'url TEXT NOT NULL UNIQUE, owner TEXT NOT NULL') WHERE name = 'feeds'; "
                       "PRAGMA writable_schema = OFF;");
       },
       "数据库错误: 表 feeds 的定义与本版本不同"},
      {"search kept in step no more", [](const fs::path& db) { full_database(db, "DROP TRIGGER articles_fts_ai"); },
       "数据库错误: 缺少触发器 articles_fts_ai"},
      {"a trigger that refuses every new feed",
       [](const fs::path& db) {
         full_database(db, "CREATE TRIGGER refuse AFTER INSERT ON feeds BEGIN SELECT RAISE(ABORT, 'no'); END");
       },
       "数据库错误: 多出触发器 refuse"},
      {"an extra unique index",
       [](const fs::path& db) { full_database(db, "CREATE UNIQUE INDEX one_title ON articles(title)"); },
       "数据库错误: 多出索引 one_title"},
      {"an index of this version missing",
       [](const fs::path& db) { full_database(db, "DROP INDEX idx_articles_feed_published"); },
       "数据库错误: 缺少索引 idx_articles_feed_published"},
      // Every page readable and every statement as this version makes it, but an index that tells another story
      // than its table: a quick check passes it, and deleting the rows it misses fails for ever.
      {"an index that disagrees with its table",
       [](const fs::path& db) {
         full_database(db,
                       "INSERT INTO feeds (id, title, url, created_at) VALUES (500, 'F', 'https://e/f', 1); "
                       "INSERT INTO articles (feed_id, guid, title, created_at) VALUES (500, 'g', 't', 1); "
                       "DROP INDEX idx_articles_title; CREATE INDEX idx_articles_title ON articles (guid); "
                       "PRAGMA writable_schema = ON; "
                       "UPDATE sqlite_master SET sql = 'CREATE INDEX idx_articles_title ON articles (title)' "
                       "WHERE name = 'idx_articles_title'; "
                       "PRAGMA writable_schema = OFF;");
       },
       "备份文件无效: 不是完整有效的 Quillmoor 数据库"},
      {"same tables, another history",
       [&](const fs::path& db) {
         make_database(
             db, "UPDATE schema_migrations SET checksum = x'0102' WHERE version = " + std::to_string(first.version));
       },
       "数据库迁移失败: migration 1 was previously applied but has been modified"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path db = out / ("foreign" + std::to_string(++n) + ".db");
    c.make(db);
    auto staged = backup_restore::prepare(dir.path(), archive_of(db, out / "foreign.qmbackup"),
                                          platform::secrets::file_sealer(dir / "key"));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().display(), c.text);
    EXPECT_FALSE(backup_restore::pending(dir.path()));
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind(".qmbackup", 0), std::string::npos) << e.path();
    EXPECT_EQ(read_file(dir / "tidewell.db"), live_before);
  }
}

}  // namespace
