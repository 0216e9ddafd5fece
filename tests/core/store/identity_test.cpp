#include <gtest/gtest.h>

#include "tests/core/store/library_fixture.hpp"

namespace {

using tidewell_core::store::FolderIdentity;

class RowIdentity : public library_test::LibraryStore {};

// A book goes into the folder the import began with, or into none when that folder was removed meanwhile,
// even though a folder added since has its id; a folder that was never there is refused as before.
TEST_F(RowIdentity, ABookGoesOnlyIntoTheFolderItsImportBeganWith) {
  struct Case {
    const char* what;
    bool replace_folder;
    bool folder_there;
    std::string folder_after;  // the book's folder_id, or the refusal
  } cases[] = {
      {"the folder is still there", false, true, "same"},
      {"the folder was removed and its id taken", true, true, "NULL"},
      {"the folder was never there", false, false, "数据库错误: FOREIGN KEY constraint failed"},
  };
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
      ASSERT_TRUE(db->execute("DELETE FROM folders WHERE id = ?", folder_id));
      ASSERT_TRUE(db->execute("INSERT INTO folders (id, name, created_at, kind) VALUES (?, ?, 2, 'feed')", folder_id,
                              name + " (new)"));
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
