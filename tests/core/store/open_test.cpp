/*
 * Checks what Store::open does with the files it may find: none, an older database, a ledger it
 * does not know, plain garbage, and settings that still hold a legacy AI connection. Most tests
 * prepare the file outside the store and then call Store::open on the same path, so the work under
 * test happens inside that call. Where old data has to be laid over a current database, the store
 * is opened twice: once to build the tables and once to convert what was planted. Results are read
 * back by a plain connection or through store.read.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/store/migrations.hpp"
#include "core/store/store.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/at_once.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_core::error::Kind;
using tidewell_core::store::Store;

// Opens the file without going through Store::open, so no migration runs. A failure is reported
// here and gives a null pointer.
std::unique_ptr<platform::sql::Connection> connect(const std::filesystem::path& path) {
  auto c = platform::sql::Connection::open(path, std::chrono::milliseconds(5000));
  EXPECT_TRUE(c);
  return c ? std::move(*c) : nullptr;
}

// A database as the program left it at schema version 12, with one feed and one article in it.
void make_version_12(const std::filesystem::path& path) {
  auto c = connect(path);
  ASSERT_TRUE(c->exec(
      "CREATE TABLE schema_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, installed_on TIMESTAMP "
      "NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL, execution_time BIGINT "
      "NOT NULL)"));
  for (const auto& m : tidewell_core::store::migrations()) {
    // Stopping at the first version above 12 relies on migrations() giving them in ascending
    // order.
    if (m.version > 12) break;
    ASSERT_TRUE(c->exec(m.sql)) << m.version;
    // Each row carries the SHA-384 of the migration's SQL text. Store::open refuses a ledger whose
    // checksum differs, as the test with the changed checksum shows, so a wrong digest here would
    // stop the tests that start from version 12.
    ASSERT_TRUE(
        c->execute("INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                   "VALUES (?, ?, TRUE, ?, 1)",
                   m.version, m.description, platform::sql::Blob{platform::crypto::sha384(m.sql)}));
  }
  ASSERT_TRUE(
      c->exec("INSERT INTO feeds (id, url, title, created_at) VALUES (7, 'https://old.example/', 'Old', 1);"
              "INSERT INTO articles (feed_id, guid, title, content_text, read, created_at) "
              "VALUES (7, 'g', 'kept', '保留的文字', 1, 1)"));
}

Store open_store(const test_support::TempDir& dir) {
  auto s = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  EXPECT_TRUE(s) << s.error().display();
  return std::move(*s);
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreOpen, MigratesAVersion12DatabaseWithItsData) {
  test_support::TempDir dir;
  make_version_12(dir / "tidewell.db");
  Store store = open_store(dir);
  auto top = store.read<std::optional<int64_t>>(
      [](platform::sql::Connection& c) { return c.scalar("SELECT MAX(version) FROM schema_migrations"); });
  // Versions 13 to 20 were added by the open. This number, the count of 20 and the unknown version
  // 21 in the tests below all follow the newest migration and have to move with it.
  EXPECT_EQ(*top, 20);
  auto feed = store.get_feed(7);
  ASSERT_TRUE(feed && *feed);
  EXPECT_EQ((*feed)->title, "Old");
  EXPECT_EQ((*feed)->parse_mode, "summary");
  tidewell_core::models::ArticleScope scope;
  auto hits = store.search_fts("保留的", scope, 100);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 1u);  // the index came along
}

// Opens the database in two processes let go at the same moment, as two instances started together do. Gives
// each one's failure text, empty when it opened.
std::vector<std::string> open_in_two_processes(const std::filesystem::path& path) {
  return test_support::in_processes_at_once(2, [&](int) {
    auto opened = Store::open(path, platform::secrets::file_sealer(path.parent_path() / "key"));
    return opened ? std::string() : opened.error().display();
  });
}

TEST(StoreOpen, TwoFirstStartsAtOnceBothOpenAndMigrateOnce) {
  struct Case {
    const char* name;
    bool version_12;
  } cases[] = {{"a new folder", false}, {"a version-12 database", true}};
  for (const auto& c : cases) {
    // How the two processes interleave differs from run to run, so one round could pass by luck;
    // ten make a clash more likely to show.
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      test_support::TempDir dir;
      if (c.version_12) make_version_12(dir / "tidewell.db");
      for (const auto& failure : open_in_two_processes(dir / "tidewell.db")) EXPECT_EQ(failure, "");
      auto db = connect(dir / "tidewell.db");
      // Each version is recorded once, whichever process ran it; a doubled run would give more
      // than 20 rows or a failure text above.
      EXPECT_EQ(*db->scalar("SELECT count(*) FROM schema_migrations WHERE success"), 20);
      EXPECT_EQ(*db->scalar("SELECT count(*) FROM settings WHERE key = 'fulltext_repair_v2'"), 1);
      EXPECT_EQ(*db->scalar("SELECT count(*) FROM articles WHERE title = 'kept'"), c.version_12 ? 1 : 0);
      // EXPECT does not end the test by itself, so this stops at the first bad round instead of
      // repeating its failures.
      if (HasFailure()) return;
    }
  }
}

TEST(StoreOpen, RefusesALedgerItDoesNotKnowAndChangesNothing) {
  struct Case {
    const char* name;
    const char* tamper;
  } cases[] = {
      {"changed checksum", "UPDATE schema_migrations SET checksum = X'00' WHERE version = 3"},
      {"unknown version", "INSERT INTO schema_migrations VALUES (21, 'future', CURRENT_TIMESTAMP, TRUE, X'00', 1)"},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    make_version_12(dir / "tidewell.db");
    ASSERT_TRUE(connect(dir / "tidewell.db")->exec(c.tamper));
    auto s = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().kind(), Kind::Migrate) << c.name;
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(s.error().display().rfind("数据库迁移失败: ", 0), 0u) << c.name;
    auto top = connect(dir / "tidewell.db")->scalar("SELECT MAX(version) FROM schema_migrations");
    // With the changed checksum the top stays at 12, so none of versions 13 to 20 was applied
    // before the refusal. In the other case 21 is the row planted above.
    EXPECT_EQ(**top, std::string(c.name) == "unknown version" ? 21 : 12) << c.name;
  }
}

TEST(StoreOpen, RefusesAFileThatIsNoDatabaseAndLeavesIt) {
  test_support::TempDir dir;
  std::string garbage(4096, 'x');
  // The unnamed stream closes at the end of the statement, so all 4096 bytes are in the file
  // before Store::open reads it.
  std::ofstream(dir / "tidewell.db", std::ios::binary) << garbage;
  auto s = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().kind() == Kind::Db || s.error().kind() == Kind::Migrate) << s.error().debug();
  EXPECT_EQ(bytes_of(dir / "tidewell.db"), garbage);
}

TEST(StoreOpen, ConnectionsUseWalAndForeignKeys) {
  test_support::TempDir dir;
  Store store = open_store(dir);
  // foreign_keys belongs to a connection, so it has to be asked on the store's own one. A
  // connection from connect would only tell its own setting.
  auto settings = store.read<std::pair<std::string, int64_t>>(
      [](platform::sql::Connection& c) -> platform::sql::Result<std::pair<std::string, int64_t>> {
        std::string mode;
        auto done = c.query("PRAGMA journal_mode", [&](platform::sql::Row& r) { mode = r.text(0); });
        if (!done) return platform::unexpected(done.error());
        auto keys = c.scalar("PRAGMA foreign_keys");
        if (!keys) return platform::unexpected(keys.error());
        return std::pair{mode, keys->value_or(0)};
      });
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->first, "wal");
  EXPECT_EQ(settings->second, 1);
  // Enforced: a mark for an article that does not exist is refused by the database.
  tidewell_core::models::NewMark mark{12345, "note", "#fff", "marker", "", "0", 0, "0", 1, ""};
  auto added = store.add_mark(mark);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), Kind::Db);
}

// A current database whose settings hold the single AI connection of an older version, changed by hand.
void write_legacy(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& settings,
                  bool with_profile) {
  auto c = connect(path);
  for (const auto& [key, value] : settings) {
    ASSERT_TRUE(c->execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", key, value));
  }
  if (with_profile) {
    // This profile comes without assignments, so an empty assignment list later shows that the
    // legacy connection added nothing.
    ASSERT_TRUE(
        c->exec("INSERT INTO ai_profiles (name, protocol, base_url, api_key, models, created_at) "
                "VALUES ('Mine', 'openai-chat', 'https://ai.example/v1', '', '[\"m\"]', 1)"));
  }
}

TEST(StoreOpen, TurnsTheLegacyAiConnectionIntoAProfileOnlyWhenThereIsNone) {
  // A known provider word makes one profile and assigns its model to all five features. A blank
  // model and a missing address are filled with defaults, while a stored address keeps its spaces.
  // With " openai", whose leading space makes it an unknown word, or with a profile already there,
  // nothing is converted and the settings stay. After a conversion ai_provider is gone, but
  // ai_model and ai_base_url remain.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool with_profile;
    std::string profiles;     // name|protocol|base_url|models of every profile
    std::string assignments;  // feature=model, in feature order
    std::vector<std::string> settings_after;
  } cases[] = {
      {"claude with blank model and no address or key",
       {{"ai_provider", "claude"}, {"ai_model", "  "}},
       false,
       "Anthropic|anthropic|https://api.anthropic.com|[\"claude-haiku-4-5\"]",
       "classify=claude-haiku-4-5 interpret=claude-haiku-4-5 selection_translate=claude-haiku-4-5 "
       "summarize=claude-haiku-4-5 translate=claude-haiku-4-5",
       {"ai_model"}},
      {"an address with spaces around it is kept as stored",
       {{"ai_provider", "openai"}, {"ai_base_url", " https://ai.example/v1 "}, {"ai_model", "m1"}},
       false,
       "OpenAI Chat|openai-chat| https://ai.example/v1 |[\"m1\"]",
       "classify=m1 interpret=m1 selection_translate=m1 summarize=m1 translate=m1",
       {"ai_base_url", "ai_model"}},
      {"an unknown protocol word",
       {{"ai_provider", " openai"}, {"ai_api_key", "k"}},
       false,
       "",
       "",
       {"ai_api_key", "ai_provider"}},
      {"a profile exists already",
       {{"ai_provider", "claude"}, {"ai_api_key", "legacy-key"}},
       true,
       "Mine|openai-chat|https://ai.example/v1|[\"m\"]",
       "",
       {"ai_api_key", "ai_provider"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    { open_store(dir); }
    // The tables must exist before these settings can be written, so the store is opened and
    // closed once first. The open that follows does the conversion.
    write_legacy(dir / "tidewell.db", c.settings, c.with_profile);
    Store store = open_store(dir);
    auto read_text = [&](const char* sql) {
      return *store.read<std::string>([&](platform::sql::Connection& db) -> platform::sql::Result<std::string> {
        std::string out;
        QM_CHECK(db.query(sql, [&](platform::sql::Row& r) {
          if (!out.empty()) out += " ";
          out += r.text(0);
        }));
        return out;
      });
    };
    EXPECT_EQ(read_text("SELECT name || '|' || protocol || '|' || base_url || '|' || models FROM ai_profiles"),
              c.profiles);
    EXPECT_EQ(read_text("SELECT feature || '=' || model FROM ai_assignments ORDER BY feature"), c.assignments);
    std::string kept;
    for (const auto& key : c.settings_after) kept += (kept.empty() ? "" : " ") + key;
    // An underscore matches any one character in LIKE, so it is escaped to find only keys that
    // start with ai_.
    EXPECT_EQ(read_text("SELECT key FROM settings WHERE key LIKE 'ai\\_%' ESCAPE '\\' ORDER BY key"), kept);
  }
}

TEST(StoreOpen, FailsAndChangesNothingWhenTheLegacyKeyCannotBeSealed) {
  test_support::TempDir dir;
  { open_store(dir); }
  write_legacy(dir / "tidewell.db", {{"ai_provider", "gemini"}, {"ai_api_key", "legacy-key"}}, false);
  // The key file cannot be made: its folder is a plain file.
  std::ofstream(dir / "not-a-folder") << "x";
  auto opened = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "not-a-folder" / "key"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), Kind::Ai) << opened.error().display();
  {
    auto c = connect(dir / "tidewell.db");
    // The new profile and the removal of the old settings go together: when the key cannot be
    // sealed there is no profile, and both settings are still there for the next try.
    EXPECT_EQ(*c->scalar("SELECT count(*) FROM ai_profiles"), 0);
    EXPECT_EQ(*c->scalar("SELECT count(*) FROM settings WHERE key IN ('ai_provider', 'ai_api_key')"), 2);
  }
  // The next start with a working keyring makes the profile.
  Store store = open_store(dir);
  auto key = store.read<std::string>([](platform::sql::Connection& db) -> platform::sql::Result<std::string> {
    std::string out;
    QM_CHECK(db.query("SELECT api_key FROM ai_profiles", [&](platform::sql::Row& r) { out = r.text(0); }));
    return out;
  });
  ASSERT_TRUE(key);
  EXPECT_TRUE(platform::secrets::is_sealed(*key)) << *key;
}

}  // namespace

namespace {

// The list-card images of bodies stored before the column existed: each body's first image, against its link.
TEST(StoreOpen, BackfillsListImagesOfEveryBodyWithoutHoldingThemAll) {
  test_support::TempDir dir;
  { open_store(dir); }
  {
    auto c = connect(dir / "tidewell.db");
    // hex writes two characters for a byte, so zeroblob(100000) becomes 200,000 characters, and
    // 600 such bodies make about 120 MB. The marker image_backfill_v1 is deleted so that the next
    // open does the backfill on these rows.
    ASSERT_TRUE(c->exec(
        "INSERT INTO feeds (id, url, created_at) VALUES (1, 'https://site.example/rss', 1);"
        // 600 bodies of 200 kB whose one image comes last, as an older version left them.
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO articles (feed_id, guid, link, content_html, created_at) SELECT 1, 'g' || i, "
        "'https://site.example/post/' || i, '<p>' || hex(zeroblob(100000)) || '<img src=\"/i/' || i || '.png\"></p>', "
        "1 FROM n;"
        "INSERT INTO articles (feed_id, guid, link, content_html, created_at, image_url) VALUES "
        "(1, 'unparsable link', 'not a link', '<img src=\"/a.png\">', 1, NULL), "
        "(1, 'data image', 'https://site.example/d', '<img src=\"data:image/png;base64,AA==\">', 1, NULL), "
        "(1, 'no image', 'https://site.example/n', '<p>words</p>', 1, NULL), "
        "(1, 'has one', 'https://site.example/h', '<img src=\"/new.png\">', 1, 'https://site.example/kept.png');"
        "DELETE FROM settings WHERE key = 'image_backfill_v1';"));
  }
  struct rusage before {};
  // ru_maxrss is the highest use so far and never falls, in kilobytes on Linux. Taking it after
  // the planting leaves the cost of the inserts out of the difference.
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
  Store store = open_store(dir);
  struct rusage after {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  // Holding every body at once took 120 MB more at the peak.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";

  auto read_text = [&](const char* sql) {
    return *store.read<std::string>([&](platform::sql::Connection& db) -> platform::sql::Result<std::string> {
      std::string out;
      QM_CHECK(db.query(sql, [&](platform::sql::Row& r) {
        if (!out.empty()) out += " ";
        out += r.opt_text(0).value_or("NULL");
      }));
      return out;
    });
  };
  // For guid g7, substr(guid, 2) is 7, so the body's /i/7.png must have been joined to the host of
  // its link, whose path is /post/7.
  EXPECT_EQ(read_text("SELECT COUNT(*) FROM articles WHERE guid LIKE 'g%' AND image_url = "
                      "'https://site.example/i/' || substr(guid, 2) || '.png'"),
            "600");
  // In the order planted: an image whose link cannot be parsed keeps its path as written, a data
  // image and a body without images give NULL, and an image_url already set is not replaced.
  EXPECT_EQ(read_text("SELECT image_url FROM articles WHERE guid NOT LIKE 'g%' ORDER BY id"),
            "/a.png NULL NULL https://site.example/kept.png");
  EXPECT_EQ(read_text("SELECT value FROM settings WHERE key = 'image_backfill_v1'"), "done");
}

}  // namespace
