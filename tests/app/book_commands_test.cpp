/*
 * Calls commands by name with JSON arguments, compares the replies, which carry either an ok or an
 * error member, and then looks at what the store and the ebooks directory hold. Books enter as
 * base64 bytes or as a path on disk, and the feed_id in the reply is the handle for later edits
 * and removal. A book's files come back out through the ebook scheme, addressed by the hash of the
 * imported bytes. Many tests add an ordinary web feed beside the book, to show where a command
 * treats the two differently. Refused calls are followed by a look for leftovers: rows, folders or
 * files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <future>

#include "app/schemes.hpp"
#include "core/ebook/import.hpp"
#include "platform/crypto/digest.hpp"
#include "tests/support/book_files.hpp"
#include "tests/support/command_test.hpp"
#include "tests/support/data_shell.hpp"
#include "tests/support/files.hpp"

namespace {

using tidewell_app_lib::Json;
namespace fs = std::filesystem;

class BookCommands : public test_support::CommandTest {
 protected:
  // Turns the scheme's callback into a plain return value by waiting on a promise. The callback
  // holds a reference to the local promise, so the wait must come before the return; it must also
  // answer exactly once, as a second set_value would throw. The shell is a parameter so that a
  // test can ask one other than the fixture's.
  tidewell_app_lib::SchemeResponse fetch(tidewell_app_lib::Shell& from, const std::string& uri) {
    std::promise<tidewell_app_lib::SchemeResponse> done;
    tidewell_app_lib::serve_scheme(from, "ebook", uri, {},
                                   [&](tidewell_app_lib::SchemeResponse r) { done.set_value(r); });
    return done.get_future().get();
  }

  // Answers the whole reply, so the caller picks out "ok" or checks for it. Base64 lets bytes that
  // are not valid UTF-8 travel inside JSON. The name matters as well as the bytes: it supplies the
  // title and the extension.
  Json import_bytes(const std::string& name, const std::string& bytes) {
    return call_json("import_ebook_bytes",
                     {{"name", name}, {"dataBase64", platform::crypto::base64_encode(bytes)}, {"folderId", nullptr}});
  }
};

}  // namespace

TEST_F(BookCommands, ShelfEditingAnswersItsTexts) {
  // The folders and the upper-case extension must not reach the title: "Some/Dir/novel.TXT"
  // becomes "novel". The two 第…章 headings make the two chapters.
  Json book = import_bytes("Some/Dir/novel.TXT", "第一章 开始\n很久以前。\n第二章 结束\n后来。\n")["ok"];
  ASSERT_TRUE(book.is_object()) << book.dump();
  // The id is not known beforehand, so it is copied from the reply itself; the comparison then
  // pins the other three members and that there is no further one.
  EXPECT_EQ(book.dump(),
            Json({{"feed_id", book["feed_id"]}, {"title", "novel"}, {"chapters", 2}, {"already", false}}).dump());
  int64_t id = book["feed_id"];
  // A feed that exists but is no book, as against id 999, which has no row at all. The cases below
  // expect different answers for the two.
  int64_t web = call_json("add_feed", {{"url", "https://example.com/rss"}})["ok"]["id"];

  // The rows run in order on one store. The first sends a blank title, which keeps "novel", and
  // the author " Z ", which is trimmed to "Z"; the shelf check further down reads both back.
  // "aGk=" is valid base64 for the two bytes "hi", so it gets as far as image decoding and fails
  // there, while "aG\nk=" fails earlier, at the line feed (symbol 10) in position 2. The NUL is
  // added as std::string(1, '\0') because a C string literal would end at it.
  struct Case {
    const char* command;
    Json args;
    Json reply;
  } cases[] = {
      {"update_book_meta", {{"feedId", id}, {"title", "   "}, {"author", " Z "}}, {{"ok", nullptr}}},
      {"update_book_meta", {{"feedId", 999}, {"title", "x"}, {"author", "y"}}, {{"ok", nullptr}}},
      {"update_book_meta", {{"feedId", web}, {"title", "x"}, {"author", "y"}}, {{"error", "不是电子书"}}},
      {"set_book_cover", {{"feedId", 999}, {"dataBase64", "aGk="}}, {{"error", "订阅源不存在"}}},
      {"set_book_cover", {{"feedId", web}, {"dataBase64", "aGk="}}, {{"error", "电子书导入失败: 不是电子书源"}}},
      {"set_book_cover", {{"feedId", id}, {"dataBase64", "aGk="}}, {{"error", "电子书导入失败: 图片解码失败"}}},
      {"import_ebook_bytes",
       {{"name", "a.txt"}, {"dataBase64", "aG\nk="}, {"folderId", nullptr}},
       {{"error", "电子书导入失败: 文件内容解码失败: Invalid symbol 10, offset 2."}}},
      {"import_ebook_file",
       {{"path", dir.path().string()}, {"folderId", nullptr}},
       {{"error", "读取文件失败 " + dir.path().string() + ": Is a directory"}}},
      {"import_ebook_file",
       {{"path", (dir / "book.txt").string() + std::string(1, '\0') + "x"}, {"folderId", nullptr}},
       {{"error", "读取文件失败 " + (dir / "book.txt").string() + std::string(1, '\0') + "x: 路径中含有 NUL 字符"}}},
      {"create_book_folder", {{"name", " "}}, {{"error", "文件夹名无效: 名称不能为空"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call_json(c.command, c.args), c.reply) << c.command << " " << c.args.dump();

  EXPECT_EQ(call_json("create_book_folder", {{"name", "Novels"}})["ok"]["kind"], "book");
  Json shelf = call_json("list_books")["ok"];
  // One entry only: the web feed is not on the shelf, and the refused imports above left no book
  // behind. Fatal, since the lines below index the first entry.
  ASSERT_EQ(shelf.size(), 1u) << shelf.dump();
  EXPECT_EQ(shelf[0]["title"], "novel");
  EXPECT_EQ(shelf[0]["author"], "Z");
  EXPECT_EQ(shelf[0]["total_count"], 2);
  // Both chapters are counted in the total, yet a fresh import shows none of them as unread.
  EXPECT_EQ(shelf[0]["unread_count"], 0);

  EXPECT_EQ(call_json("set_book_cover",
                      {{"feedId", id}, {"dataBase64", platform::crypto::base64_encode(test_support::bmp(10, 20))}}),
            Json({{"ok", nullptr}}));
  // A search by rfind from position 0 can match only at the start, so this is a prefix test. The
  // picture went in as BMP and is served as JPEG, so the cover is converted on the way.
  EXPECT_EQ(call_json("list_books")["ok"][0]["icon"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
}

TEST_F(BookCommands, SchemeServesTheBooksFiles) {
  // A header and 300 filler bytes are enough for the import to take it as a PDF; no real page is
  // needed.
  std::string pdf = "%PDF-1.7\n" + std::string(300, 'p');
  ASSERT_TRUE(import_bytes("Paper.pdf", pdf).contains("ok"));
  std::string hash = tidewell_core::ebook::book_hash(pdf);

  // The query must play no part in finding the file: with "?page=2" the answer is still the whole
  // book.
  auto served = fetch(shell, "ebook://localhost/" + hash + "/book.pdf?page=2");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, pdf);
  ASSERT_FALSE(served.headers.empty());
  EXPECT_EQ(served.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/pdf"}));

  // The first two addresses are refused for their form with 400: one has no path, the other hides
  // ".." as %2e%2e, so the check has to see the decoded text. The last is well formed and merely
  // names nothing, hence 404.
  struct Case {
    std::string uri;
    int status;
    std::string body;
  } cases[] = {
      {"ebook://localhost", 400, "路径格式 /{hash}/{file}"},
      {"ebook://localhost/" + hash + "/%2e%2e/tidewell.db", 400, "路径非法"},
      {"ebook://localhost/" + hash + "/missing.png", 404, "资源不存在"},
  };
  for (const auto& c : cases) {
    auto answer = fetch(shell, c.uri);
    EXPECT_EQ(answer.status, c.status) << c.uri;
    EXPECT_EQ(answer.body, c.body) << c.uri;
  }
  test_support::DataShell nowhere;
  // The same book was served with 200 above, so the 500 comes from the other shell alone.
  EXPECT_EQ(fetch(nowhere, "ebook://localhost/" + hash + "/book.pdf").status, 500);
}

TEST_F(BookCommands, RemoveFeedTakesTheBooksFiles) {
  std::string pdf = "%PDF-1.7\n" + std::string(300, 'q');
  Json book = import_bytes("Gone.pdf", pdf)["ok"];
  fs::path folder = dir / "ebooks" / tidewell_core::ebook::book_hash(pdf);
  // Without this check the later one, that the folder is gone, would also pass if the import had
  // never made it.
  ASSERT_TRUE(fs::exists(folder / "book.pdf"));
  EXPECT_EQ(call_json("remove_feed", {{"feedId", book["feed_id"]}}), Json({{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(call_json("list_books")["ok"], Json::array());
  // Gone for good: the same bytes import anew.
  EXPECT_EQ(import_bytes("Gone.pdf", pdf)["ok"]["already"], false);
}

TEST_F(BookCommands, BookMetaGoesOnWhenTheLookupFailsYetLeavesWebFeedsAlone) {
  int64_t book = import_bytes("novel.txt", "很久以前。\n后来。\n")["ok"]["feed_id"];
  int64_t web = call_json("add_feed", {{"url", "https://example.com/rss"}})["ok"]["id"];
  // A value of the wrong type in each row makes looking the feed up fail.
  ASSERT_TRUE(app->store.read<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    // SQLite keeps text that is no number as text even in an integer column, so the update itself
    // succeeds and only a later typed read of the row fails.
    QM_CHECK(
        c.execute("UPDATE feeds SET created_at = 'soon' WHERE url IN ('https://example.com/rss') OR url LIKE "
                  "'ebook://%'"));
    // Gives the web feed an article with an author of its own, so that an edit reaching the wrong
    // feed would have something to overwrite.
    QM_CHECK(
        c.execute("INSERT INTO articles (feed_id, guid, link, title, author, content_html, content_text, "
                  "summary, read, created_at) VALUES (?, 'g', 'l', 't', 'Web Author', '', '', '', 0, 0)",
                  web));
    return {};
  }));
  // Proves the setup: if the lookup still worked, the rest would test the ordinary path.
  ASSERT_FALSE(app->store.get_feed(book));
  // Both calls answer ok, so the reply cannot tell the edited book from the untouched web feed;
  // only the rows read next can.
  for (int64_t id : {book, web})
    EXPECT_EQ(call_json("update_book_meta", {{"feedId", id}, {"title", "Renamed"}, {"author", "Someone"}}),
              Json({{"ok", nullptr}}));
  auto titles = app->store.read<std::vector<std::string>>(
      [&](platform::sql::Connection& c) -> platform::sql::Result<std::vector<std::string>> {
        std::vector<std::string> out;
        // Grouping leaves one line per feed, however many chapters the book has. The book was
        // added before the web feed and has the lower id, so it comes first.
        QM_CHECK(c.query(
            "SELECT f.title || '/' || a.author FROM feeds f JOIN articles a ON a.feed_id = f.id WHERE f.id IN (?, ?) "
            "GROUP BY f.id ORDER BY f.id",
            [&](platform::sql::Row& r) { out.push_back(r.text(0)); }, book, web));
        return out;
      });
  ASSERT_TRUE(titles);
  ASSERT_EQ(titles->size(), 2u);
  EXPECT_EQ((*titles)[0], "Renamed/Someone");
  EXPECT_NE((*titles)[1].find("/Web Author"), std::string::npos) << (*titles)[1];
  EXPECT_EQ((*titles)[1].find("Renamed"), std::string::npos) << (*titles)[1];
}

TEST_F(BookCommands, ImportFileLooksAtThePathBeforeReadingIt) {
  fs::path pipe = dir / "book.txt", big = dir / "big.epub";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  test_support::write_file(big, "");
  // 330 << 20 is 346030080 bytes, over the limit whether a megabyte is counted as 1000000 or
  // 1048576 bytes. The file must exist before it can be resized, hence the empty write above.
  fs::resize_file(big, 330ull << 20);  // sparse: reading it would cost memory, not disk
  // ru_maxrss is the highest resident size so far and does not fall when memory is freed, so even
  // a buffer that was already released would show in the difference.
  rusage before{}, after{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
  // Nothing writes to the pipe, so a call that opened it as a file would never answer.
  EXPECT_EQ(call_json("import_ebook_file", {{"path", pipe.string()}, {"folderId", nullptr}}),
            Json({{"error", "读取文件失败 " + pipe.string() + ": 不是普通文件"}}));
  EXPECT_EQ(call_json("import_ebook_file", {{"path", big.string()}, {"folderId", nullptr}}),
            Json({{"error", "电子书导入失败: 文件超过 300MB 上限"}}));
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  // Linux counts in kilobytes, so the bound is 64 MB: room for ordinary noise, but far below the
  // 330 MB that reading the file would add.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
  EXPECT_EQ(call_json("list_books")["ok"], Json::array());
}

TEST_F(BookCommands, AFolderThatIsNotThereLeavesNothingHalfMade) {
  // SQLite's own message: the missing folder is noticed by the database when the row is written,
  // not by a check on the argument.
  const std::string refused = "数据库错误: FOREIGN KEY constraint failed";
  int64_t web = call_json("add_feed", {{"url", "https://example.com/kept"}})["ok"]["id"];
  fs::path file = dir / "on-disk.txt";
  test_support::write_file(file, "第一章 甲\n正文\n第二章 乙\n完\n");
  // Same shape as import_bytes but with a folder id that no row has, where that helper passes
  // null.
  auto bytes = [](const std::string& name, const std::string& content) {
    return Json({{"name", name}, {"dataBase64", platform::crypto::base64_encode(content)}, {"folderId", 987654}});
  };
  // Each kind of book, both ways of importing, both ways of adding a feed and the move of an
  // existing feed answer the bare error. OPML import differs: the call as a whole succeeds, and
  // the refused address is listed with its reason under "failed".
  struct Case {
    const char* command;
    Json args;
    Json reply;
  } cases[] = {
      {"import_ebook_bytes", bytes("a.txt", "第一章 甲\n正文\n第二章 乙\n完\n"), {{"error", refused}}},
      {"import_ebook_bytes",
       bytes("a.epub", test_support::small_epub("Tales", 2, test_support::bmp(4, 4))),
       {{"error", refused}}},
      {"import_ebook_bytes", bytes("a.pdf", "%PDF-1.7\n" + std::string(300, 'p')), {{"error", refused}}},
      {"import_ebook_file", {{"path", file.string()}, {"folderId", 987654}}, {{"error", refused}}},
      {"add_feed", {{"url", "https://example.com/a"}, {"folderId", 987654}}, {{"error", refused}}},
      {"add_feed",
       {{"url", "https://example.com/b"}, {"folderId", 987654}, {"parseMode", "web"}},
       {{"error", refused}}},
      {"set_feed_folder", {{"feedId", web}, {"folderId", 987654}}, {{"error", refused}}},
      {"import_opml",
       {{"text", "<opml version='2.0'><body><outline type='rss' xmlUrl='https://example.com/c'/></body></opml>"},
        {"folderId", 987654},
        {"honorOpmlFolders", false}},
       {{"ok",
         {{"added", 0},
          {"skipped_existing", 0},
          {"failed", Json::array({Json::array({"https://example.com/c", refused})})}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call_json(c.command, c.args), c.reply) << c.command << " " << c.args.dump();

  Json feeds = call_json("list_feeds")["ok"];
  std::vector<std::string> urls;
  for (const auto& feed : feeds) urls.push_back(feed["url"]);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://example.com/kept"}));
  // The kept feed was the target of the refused move, so its folder must still be null.
  for (const auto& feed : feeds) EXPECT_TRUE(feed["folder_id"].is_null()) << feed.dump();
  auto articles = app->store.read<std::optional<int64_t>>(
      [](platform::sql::Connection& c) { return c.scalar("SELECT COUNT(*) FROM articles"); });
  // Two layers to check: whether the query worked, and whether it gave a value. Both are needed
  // before the double dereference.
  ASSERT_TRUE(articles && *articles);
  EXPECT_EQ(**articles, 0);
  // No book folder, no folder of an import under way: the books directory is empty, if it is there at all.
  std::error_code missing;
  EXPECT_TRUE(!fs::exists(dir / "ebooks") || fs::is_empty(dir / "ebooks", missing));
}

// The addresses the program makes for itself, a book's and an account mirror's, in any spelling that could land
// on one, are refused by hand and from a file alike: a feed that took a book's address would make that book's
// import find it and store nothing.
TEST_F(BookCommands, TheProgramsOwnAddressesAreNoFeedAUserOrAFileCanAdd) {
  const std::string text = "第一章 甲\n正文\n第二章 乙\n完\n";
  // Built from the hash of the very text imported at the end, so a feed stored under it would
  // collide with that import.
  const std::string book = "ebook://txt/" + tidewell_core::ebook::book_hash(text);
  // Variants in letter case, in surrounding white space and with a "feed:" prefix; a plain
  // comparison with the scheme's name would miss them.
  const std::vector<std::string> spellings = {book,
                                              "EBOOK://txt/" + tidewell_core::ebook::book_hash(text),
                                              " \t" + book + "\n",
                                              "feed:" + book,
                                              "quillmoor-account://1/feed/1",
                                              " Quillmoor-Account://1/feed/1",
                                              "feed:quillmoor-account://1/feed/1"};
  std::string outlines;
  for (const auto& url : spellings) {
    Json added = call_json("add_feed", {{"url", url}});
    ASSERT_TRUE(added.contains("error")) << url << " " << added.dump();
    // Only the start is compared, because the rest of the message may vary with the address.
    EXPECT_TRUE(added["error"].get<std::string>().starts_with("URL 非法: ")) << added.dump();
    outlines += "<outline type='rss' xmlUrl='" + url + "'/>";
  }
  Json imported = call_json("import_opml", {{"text", "<opml version='2.0'><body>" + outlines + "</body></opml>"},
                                            {"folderId", nullptr},
                                            {"honorOpmlFolders", false}});
  ASSERT_TRUE(imported.contains("ok")) << imported.dump();
  EXPECT_EQ(imported["ok"]["added"], 0) << imported.dump();
  // One failure for each spelling, so none is dropped silently or merged with another as a
  // duplicate.
  EXPECT_EQ(imported["ok"]["failed"].size(), spellings.size()) << imported.dump();
  EXPECT_EQ(call_json("list_feeds")["ok"], Json::array());

  Json stored = import_bytes("a.txt", text)["ok"];
  ASSERT_TRUE(stored.is_object()) << stored.dump();
  // The point of the refusals: with the address still free, the import stores the book and its two
  // chapters instead of reporting it as already there.
  EXPECT_EQ(stored["already"], false);
  EXPECT_EQ(stored["chapters"], 2);
}
