/*
 * Gives each test a fresh database that can be reached by two routes. SetUp opens the store first,
 * and db then connects to the same file. feed goes through the store, while article and scalar use
 * db, so a test can check what the store wrote without asking the store.
 */
#pragma once
// A store in a temporary directory, with a second plain connection for planting rows the library cannot write.
#include <gtest/gtest.h>

#include <memory>

#include "core/store/store.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/temp_dir.hpp"

namespace library_test {

class LibraryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
    ASSERT_TRUE(opened) << opened.error().display();
    store = std::make_unique<tidewell_core::store::Store>(std::move(*opened));
    auto c = platform::sql::Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
    ASSERT_TRUE(c);
    db = std::move(*c);
    // SQLite keeps this setting per connection, so db needs it set for itself.
    ASSERT_TRUE(db->exec("PRAGMA foreign_keys = ON"));
  }

  int64_t feed(const std::string& url, std::optional<int64_t> folder = std::nullopt) {
    auto f = store->add_feed_to_folder(url, folder);
    EXPECT_TRUE(f) << f.error().display();
    return f ? f->id : 0;
  }

  int64_t article(int64_t feed_id, const std::string& title, const std::string& text = "",
                  std::optional<int64_t> published = 1000) {
    // Static, so the count runs on across tests and no two planted rows share a guid.
    static int guid = 0;
    auto done = db->execute(
        "INSERT INTO articles (feed_id, guid, title, content_text, published_at, created_at) VALUES (?, ?, ?, ?, ?, 1)",
        feed_id, std::to_string(++guid), title, text, published);
    EXPECT_TRUE(done) << done.error().message;
    return db->last_insert_rowid();
  }

  int64_t scalar(const std::string& sql) {
    auto v = db->scalar(sql);
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : -1;
  }

  // Declared first, so it is destroyed last, after store and db.
  test_support::TempDir dir;
  std::unique_ptr<tidewell_core::store::Store> store;
  std::unique_ptr<platform::sql::Connection> db;
};

}  // namespace library_test
