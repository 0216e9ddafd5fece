#include <gtest/gtest.h>

#include "tests/core/store/library_fixture.hpp"

namespace {

using tidewell_core::store::FolderIdentity;

class RowIdentity : public library_test::LibraryStore {};

// A book goes into the folder the import began with, or into none when that folder was removed meanwhile,
// even though a folder added since has its id, also within the same second; a folder that was never there is
// refused as before. A folder only renamed is still the one the import began with.
TEST_F(RowIdentity, ABookGoesOnlyIntoTheFolderItsImportBeganWith) {
  struct Case {
    const char* what;
    const char* replace_folder;  // run before the book is stored, with ?1 the folder's id and ?2 its new name
    bool folder_there;
    std::string folder_after;  // the book's folder_id, or the refusal
  } cases[] = {
      {"the folder is still there", nullptr, true, "same"},
      {"the folder was renamed", "UPDATE folders SET name = ?2 WHERE id = ?1", true, "same"},
      {"the folder was removed and its id taken",
       "DELETE FROM folders WHERE id = ?1; INSERT INTO folders (id, name, created_at, kind) VALUES (?1, ?2, 2, 'feed')",
       true, "NULL"},
      {"the folder was removed and its id taken in the same second by a folder of feeds",
       "DELETE FROM folders WHERE id = ?1; INSERT INTO folders (id, name, created_at, kind) VALUES (?1, ?2, 1, 'feed')",
       true, "NULL"},
      {"the folder was removed and its id taken in the same second by an account's folder",
       "DELETE FROM folders WHERE id = ?1; "
       "INSERT INTO folders (id, name, created_at, kind, account_id) VALUES (?1, ?2, 1, 'book', 1)",
       true, "NULL"},
      {"the folder was never there", nullptr, false, "数据库错误: FOREIGN KEY constraint failed"},
  };
  ASSERT_TRUE(db->execute("INSERT INTO accounts (id, kind, name, endpoint, created_at) VALUES (1, 'x', 'A', '', 1)"));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "Shelf " + std::to_string(++n);
    int64_t folder_id = 900 + n;
    if (c.folder_there) {
      ASSERT_TRUE(
          db->execute("INSERT INTO folders (id, name, created_at, kind) VALUES (?, ?, 1, 'book')", folder_id, name));
    }
    auto began = store->folder_identity(folder_id);
    ASSERT_TRUE(began);
    if (c.replace_folder) {
      std::string statements = c.replace_folder;
      for (size_t at = 0; at < statements.size();) {
        size_t end = statements.find(';', at);
        if (end == std::string::npos) end = statements.size();
        ASSERT_TRUE(db->execute(statements.substr(at, end - at), folder_id, name + " (new)"));
        at = end + 1;
      }
    }
    std::string url = "ebook://txt/" + std::to_string(n);
    auto book = store->insert_book(url, *began, "Book", std::nullopt, {});
    if (!book) {
      EXPECT_EQ(book.error().display(), c.folder_after);
      continue;
    }
    auto stored = db->scalar("SELECT folder_id FROM feeds WHERE id = ?", *book);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored ? (**stored == folder_id ? "same" : std::to_string(**stored)) : "NULL", c.folder_after);
  }
}

}  // namespace
