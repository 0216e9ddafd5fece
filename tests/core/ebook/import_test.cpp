/*
 * Runs whole imports against a real store and a real folder, both inside a temporary directory,
 * and checks what ends up in each. Most tests build a small book in memory, pass it to import,
 * then compare the answer with rows read through SQL and files read from disk. The file name's
 * extension picks the format and the hash of the bytes names the folder, so equal bytes under two
 * extensions share one folder. Tests that need a database failure plant a trigger, so that the
 * insert itself refuses. The last two tests need no store and check URL, base64 and cover rules
 * alone.
 */
#include "core/ebook/import.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/ebook/serve.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/book_files.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace ebook = tidewell_core::ebook;
namespace fs = std::filesystem;
using tidewell_core::store::Store;

namespace {

using test_support::read_file;

// Each test gets its own instance, hence its own directory, key and database, so counts over whole
// tables see only that test's imports.
class BookImport : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, which is why the tests may dereference
  // store without a check.
  void SetUp() override {
    auto opened = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
    ASSERT_TRUE(opened);
    store.emplace(std::move(*opened));
  }

  // Two things can be missing: the read may fail, or the query may give no value. Either one fails
  // the test and yields -1, which no COUNT(*) can equal.
  int64_t scalar(const std::string& sql) {
    auto value = store->read<std::optional<int64_t>>([&](platform::sql::Connection& c) { return c.scalar(sql); });
    EXPECT_TRUE(value && *value);
    return value && *value ? **value : -1;
  }
  // The assertion returns from this helper only, so a test that calls it still goes on after a
  // failed statement, though it is marked as failed.
  void execute(const std::string& sql) {
    // The return type is spelled out because `return {}` gives the compiler nothing to deduce it
    // from.
    auto done = store->read<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
      QM_CHECK(c.execute(sql));
      return {};
    });
    ASSERT_TRUE(done) << done.error().display();
  }

  // This member must stay first: books is initialised from it, and since members are destroyed in
  // reverse order the store is gone before the directory that holds its database.
  test_support::TempDir dir;
  // Only a path. The fixture does not create the folder, so a test can tell whether an import did.
  fs::path books = dir / "ebooks";
  std::optional<Store> store;
};

}  // namespace

TEST_F(BookImport, StoresChaptersFilesAndCoverThenAnswersAlready) {
  std::string epub = test_support::small_epub("Three Tales", 3, test_support::bmp(100, 50));
  auto first = ebook::import(*store, books, "dir/tales.epub", epub, std::nullopt);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->title, "Three Tales");
  EXPECT_EQ(first->chapters, 3);
  EXPECT_FALSE(first->already);

  std::string hash = ebook::book_hash(epub);
  // The hash is the first 16 hex digits of SHA-256, that is 64 bits. It goes into both the feed
  // URL and the folder name, so another rule would no longer match books already stored.
  EXPECT_EQ(hash, platform::crypto::sha256_hex(epub).substr(0, 16));
  std::string url = "ebook://epub/" + hash;
  auto feed = store->get_feed(first->feed_id);
  ASSERT_TRUE(feed && *feed);
  EXPECT_EQ((*feed)->url, url);
  ASSERT_TRUE((*feed)->icon);
  EXPECT_EQ((*feed)->icon->rfind("data:image/jpeg;base64,", 0), 0u);
  // 23 is the length of the prefix "data:image/jpeg;base64," expected above.
  auto icon = platform::crypto::base64_decode((*feed)->icon->substr(23));
  ASSERT_TRUE(icon);
  // The 100 by 50 cover keeps its 2:1 shape at both sizes: times 1.28 gives the 128 by 64 icon,
  // times 6.4 the 640 by 320 file. Small covers are thus enlarged.
  EXPECT_EQ(test_support::jpeg_size(*icon), (std::pair{128, 64}));
  EXPECT_EQ(test_support::jpeg_size(read_file(books / hash / "cover.jpg")), (std::pair{640, 320}));

  // Chapter anchors count from zero, so three chapters give #c0 to #c2. All conditions sit in one
  // count, so a row that misses any of them lowers the result.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM articles WHERE read = 1 AND author = 'A. Writer' AND guid = link AND "
                   "guid IN ('" +
                   url + "#c0', '" + url + "#c1', '" + url + "#c2')"),
            3);
  std::string html;
  ASSERT_TRUE(store->read<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    QM_CHECK(c.query("SELECT content_html FROM articles ORDER BY id LIMIT 1",
                     [&](platform::sql::Row& r) { html = r.text(0); }));
    return {};
  }));
  auto src = html.find(ebook::resource_base(hash) + "/");
  ASSERT_NE(src, std::string::npos) << html;
  // Skips the base and the slash after it; the next step cuts at the closing quote of either kind.
  // What remains is also the file's path below the hash folder.
  std::string relative = html.substr(src + ebook::resource_base(hash).size() + 1);
  relative = relative.substr(0, relative.find_first_of("\"'"));
  EXPECT_EQ(read_file(books / hash / relative), test_support::bmp(4, 4));

  // Renaming before the second import shows that the answer for a known book comes from the stored
  // feed, not from the title inside the file. The other file name shows that only the content
  // counts, and chapters is 0 because nothing is added.
  ASSERT_TRUE(store->set_book_title(first->feed_id, "Renamed"));
  auto again = ebook::import(*store, books, "other name.epub", epub, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->feed_id, first->feed_id);
  EXPECT_EQ(again->title, "Renamed");
  EXPECT_EQ(again->chapters, 0);
  EXPECT_TRUE(again->already);
}

TEST_F(BookImport, AFailedLateStepLeavesNoFeedAndTheRetryImports) {
  // In SQLite, RAISE(ABORT) undoes just the statement that fired the trigger and leaves an open
  // transaction as it is. Taking back anything written before the chapters is therefore up to the
  // import.
  execute("CREATE TRIGGER refuse_chapters BEFORE INSERT ON articles BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  std::string pdf = "%PDF-1.4\n" + std::string(1000, 'x');
  auto failed = ebook::import(*store, books, "Report.pdf", pdf, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "数据库错误: disk full");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM feeds WHERE url LIKE 'ebook://%'"), 0);
  EXPECT_FALSE(fs::exists(books / ebook::book_hash(pdf)));

  execute("DROP TRIGGER refuse_chapters");
  // The bytes, and so the hash, are the same as in the failed attempt. An answer of already would
  // mean that attempt had left something that counts as a book.
  auto retried = ebook::import(*store, books, "Report.pdf", pdf, std::nullopt);
  ASSERT_TRUE(retried) << retried.error().display();
  EXPECT_FALSE(retried->already);
  EXPECT_EQ(retried->chapters, 1);
  EXPECT_EQ(read_file(books / ebook::book_hash(pdf) / "book.pdf"), pdf);
}

TEST_F(BookImport, RefusedBooksLeaveNothingBehind) {
  struct Case {
    const char* name;
    // A std::string, because the blob case holds a zero byte: its explicit length of 3 keeps what
    // follows that byte.
    std::string content;
    // Empty means that the book must be refused but the wording is not compared.
    std::string error;
  } cases[] = {
      {"blob.bin", std::string("\x01\x00\x02", 3), "电子书导入失败: 不支持的电子书格式: blob.bin"},
      {"broken.epub", "PK\x03\x04 not really", ""},
      {"empty.txt", "", "电子书导入失败: 没有解析出任何章节内容"},
  };
  for (const auto& c : cases) {
    auto result = ebook::import(*store, books, c.name, c.content, std::nullopt);
    ASSERT_FALSE(result) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(result.error().display(), c.error);
    }
    EXPECT_FALSE(fs::exists(books / ebook::book_hash(c.content))) << c.name;
  }
  // The cases share one store, so this one count covers all of them.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM feeds WHERE url LIKE 'ebook://%'"), 0);
}

TEST_F(BookImport, TheSharedFolderGoesWithItsLastBook) {
  // The same bytes read as PDF and as text are two books in one hash folder.
  std::string bytes = "%PDF-1.4 but readable as text\n";
  auto as_pdf = ebook::import(*store, books, "a.pdf", bytes, std::nullopt);
  auto as_text = ebook::import(*store, books, "a.txt", bytes, std::nullopt);
  ASSERT_TRUE(as_pdf && as_text);
  ASSERT_NE(as_pdf->feed_id, as_text->feed_id);
  fs::path folder = books / ebook::book_hash(bytes);
  // The text import came second into the same folder, so it must add to the folder and not replace
  // it.
  ASSERT_TRUE(fs::exists(folder / "book.pdf"));

  // The files go first, while the book's own row is still stored. The folder stays because the PDF
  // feed carries the same hash.
  ebook::remove_book_files(*store, books, as_text->feed_id, "ebook://txt/" + ebook::book_hash(bytes));
  ASSERT_TRUE(store->remove_feed(as_text->feed_id));
  EXPECT_TRUE(fs::exists(folder / "book.pdf"));
  // The PDF feed's own row is still stored here, yet the folder goes: a book does not count as
  // another user of its own folder.
  ebook::remove_book_files(*store, books, as_pdf->feed_id, "ebook://pdf/" + ebook::book_hash(bytes));
  EXPECT_FALSE(fs::exists(folder));
}

namespace {

// An EPUB whose `count` pictures are named with an escape in the package ("p%20N.png"), stored by their plain
// names, and shown by the one chapter.
std::string escaped_picture_epub(int count) {
  // The reader finds its way from container.xml to o.opf, and from the spine there to c.xhtml. The
  // pictures are in the manifest but not in the spine, so they add no chapters.
  platform::zip::Writer zip;
  std::string manifest = "<item id='c' href='c.xhtml' media-type='application/xhtml+xml'/>";
  std::string chapter = "<body><p>" + std::string(200'000, 'w') + "</p>";
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    manifest += "<item id='p" + n + "' href='pics/p%20" + n + ".png' media-type='image/png'/>";
    chapter += "<img src='pics/p%20" + n + ".png'/>";
    // At 64 KiB each, 200 pictures come to 12.5 MiB, which gives an import enough writing to
    // overlap with another one.
    EXPECT_TRUE(zip.add("pics/p " + n + ".png", "\x89PNG " + n + std::string(64 << 10, 'x')));
  }
  EXPECT_TRUE(zip.add("META-INF/container.xml", "<container><rootfile full-path='o.opf'/></container>"));
  EXPECT_TRUE(
      zip.add("o.opf", "<package><manifest>" + manifest + "</manifest><spine><itemref idref='c'/></spine></package>"));
  EXPECT_TRUE(zip.add("c.xhtml", chapter + "</body>"));
  return *zip.finish();
}

// Returns what follows base in each link, leading slash included, in order of appearance and with
// repeats kept. With base "B", `src="B/res/a.png"` gives "/res/a.png". The links must end in a
// double quote, as they do in the stored HTML even though the chapter was written with single
// ones.
std::vector<std::string> links_in(const std::string& html, const std::string& base) {
  std::vector<std::string> links;
  for (size_t at = 0; (at = html.find(base + "/", at)) != std::string::npos; ++at)
    links.push_back(html.substr(at + base.size(), html.find('"', at) - at - base.size()));
  return links;
}

}  // namespace

TEST_F(BookImport, EscapedPictureNamesAreServedByTheirLinks) {
  std::string epub = escaped_picture_epub(2);
  auto imported = ebook::import(*store, books, "pics.epub", epub, std::nullopt);
  ASSERT_TRUE(imported) << imported.error().display();
  std::string hash = ebook::book_hash(epub), html;
  ASSERT_TRUE(store->read<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    QM_CHECK(c.query("SELECT content_html FROM articles", [&](platform::sql::Row& r) { html = r.text(0); }));
    return {};
  }));
  auto links = links_in(html, ebook::resource_base(hash));
  // The file keeps the package's spelling, p%200.png, so its link has to escape the percent sign
  // as %25. Serving undoes one level and arrives at that name; undoing two would look for "p
  // 0.png", which is not on disk.
  ASSERT_EQ(links, (std::vector<std::string>{"/res/pics/p%25200.png", "/res/pics/p%25201.png"})) << html;
  for (const auto& link : links) {
    auto served = ebook::serve_ebook_file(books, "/" + hash + link);
    EXPECT_EQ(served.status, 200) << link << ": " << served.body;
    EXPECT_TRUE(served.body.starts_with("\x89PNG ")) << link;
  }
}

TEST_F(BookImport, OddPictureNamesNeitherStopTheBookNorLeaveItsFolder) {
  // The href as the package writes it, the name the archive holds the picture by, and where it lands in the
  // book's folder: under the name as written when the folder can hold that, else under a short one of its own.
  std::string cjk;
  // 90 characters of three UTF-8 bytes each make 270 bytes, over the 255 that many file systems
  // allow for a name, although the character count is far below it.
  for (int i = 0; i < 90; ++i) cjk += "图";
  struct Case {
    // The pic/ number rises only when a picture is renamed: c:d.png is the fifth case but gets
    // pic/1.png. Adding or moving a renamed case shifts the numbers after it.
    std::string href, entry, stored;
  } cases[] = {
      {"x%00.png", "x%00.png", "res/x%00.png"},
      {"%2e%2e/up.png", "%2e%2e/up.png", "res/%2e%2e/up.png"},
      {"a%3Ab.png", "a:b.png", "res/a%3Ab.png"},
      {"b%5C..%5Cdown.png", "b%5C..%5Cdown.png", "res/b%5C..%5Cdown.png"},
      {"c:d.png", "c:d.png", "pic/1.png"},
      {"plain%20name.png", "plain name.png", "res/plain%20name.png"},
      // Two pictures whose names differ by an escape stay two.
      {"e%20f.png", "e%20f.png", "res/e%20f.png"},
      {"e f.png", "e f.png", "res/e f.png"},
      // Names longer than a file name may be.
      {std::string(300, 'n') + ".png", std::string(300, 'n') + ".png", "pic/2.png"},
      {cjk + ".png", cjk + ".png", "pic/3.png"},
      {"long/" + cjk + "/x.png", "long/" + cjk + "/x.png", "pic/4.png"},
      // A name that an earlier one needs as a folder, or that needs an earlier one as a folder, and one that
      // differs from an earlier one by case alone, which a file system may not tell apart.
      {"g.png", "g.png", "res/g.png"},
      {"g.png/h.png", "g.png/h.png", "pic/5.png"},
      {"k.png/l.png", "k.png/l.png", "res/k.png/l.png"},
      {"k.png", "k.png", "pic/6.png"},
      {"M.png", "M.png", "res/M.png"},
      {"m.png", "m.png", "pic/7.png"},
  };
  platform::zip::Writer zip;
  std::string manifest = "<item id='c' href='c.xhtml' media-type='application/xhtml+xml'/>";
  std::string chapter = "<body><p>Words enough to keep.</p>";
  for (size_t i = 0; i < std::size(cases); ++i) {
    manifest += "<item id='p" + std::to_string(i) + "' href='" + cases[i].href + "' media-type='image/png'/>";
    chapter += "<img src='" + cases[i].href + "'/>";
    // The index in the content tells the pictures apart, so one that overwrote another, or a link
    // to the wrong file, shows up when the answers are compared below.
    ASSERT_TRUE(zip.add(cases[i].entry, "\x89PNG " + std::to_string(i)));
  }
  ASSERT_TRUE(zip.add("META-INF/container.xml", "<container><rootfile full-path='o.opf'/></container>"));
  ASSERT_TRUE(
      zip.add("o.opf", "<package><manifest>" + manifest + "</manifest><spine><itemref idref='c'/></spine></package>"));
  ASSERT_TRUE(zip.add("c.xhtml", chapter + "</body>"));
  std::string epub = *zip.finish();

  auto imported = ebook::import(*store, books, "odd.epub", epub, std::nullopt);
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->chapters, 1);
  std::string hash = ebook::book_hash(epub), html;
  ASSERT_TRUE(store->read<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    QM_CHECK(c.query("SELECT content_html FROM articles", [&](platform::sql::Row& r) { html = r.text(0); }));
    return {};
  }));
  std::set<std::string> pictures, expected;
  // The walk starts above the books folder, so a picture written outside its book is found too and
  // breaks the comparison with the expected set.
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && it->path().extension() == ".png")
      pictures.insert(fs::relative(it->path(), dir.path()).string());
  auto links = links_in(html, ebook::resource_base(hash));
  // The chapter shows the pictures in the order of the cases, so the links can be matched to them
  // by position.
  size_t served = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    expected.insert("ebooks/" + hash + "/" + c.stored);
    ASSERT_LT(served, links.size()) << html;
    // For the second case the folder is literally named %2e%2e. A second round of unescaping would
    // turn it into a step up.
    auto answer = ebook::serve_ebook_file(books, "/" + hash + links[served++]);
    EXPECT_EQ(answer.status, 200) << c.href << ": " << answer.body;
    EXPECT_EQ(answer.body, "\x89PNG " + std::to_string(i)) << c.href;
  }
  EXPECT_EQ(served, links.size()) << html;
  EXPECT_EQ(pictures, expected);
}

TEST_F(BookImport, AFailedImportLeavesTheFilesOfOneBesideIt) {
  // The same bytes as a PDF, which fails once the database is free again, and as an EPUB, which is writing its
  // pictures by then. The failed import must take away its own files only.
  execute(
      "CREATE TRIGGER refuse_pdf BEFORE INSERT ON feeds WHEN NEW.url LIKE 'ebook://pdf/%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  for (int round = 0; round < 3; ++round) {
    // One picture more in each round changes the bytes, so every round has a hash and folder of
    // its own.
    std::string epub = escaped_picture_epub(200 + round);
    std::string hash = ebook::book_hash(epub);
    // Another connection holds the database, so both imports reach their insert with their files written.
    auto holder = platform::sql::Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
    ASSERT_TRUE(holder);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // statement that needs it.
    ASSERT_TRUE((*holder)->execute("BEGIN IMMEDIATE"));
    // Each thread fills its own result, and the results are read only after both joins, so they
    // need no lock.
    std::optional<tidewell_core::Result<ebook::ImportedBook>> as_pdf, as_epub;
    std::thread pdf([&] { as_pdf = ebook::import(*store, books, "pics.pdf", epub, std::nullopt); });
    std::atomic<bool> epub_done{false};
    std::thread reader([&] {
      as_epub = ebook::import(*store, books, "pics.epub", epub, std::nullopt);
      // Set after the import returns, so that the waiting loop ends even if no picture was ever
      // written.
      epub_done = true;
    });
    // Released once the EPUB has written a picture, wherever it writes them.
    auto wrote_a_picture = [&] {
      // The tree changes during the walk and may not exist yet. With an error code, and increment
      // in place of ++, a vanished folder ends this scan instead of throwing, and the loop scans
      // again.
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(books, error); !error && it != fs::recursive_directory_iterator();
           it.increment(error))
        if (it->path().filename() == "p%200.png") return true;
      return false;
    };
    while (!wrote_a_picture() && !epub_done) std::this_thread::yield();
    // This must come before the joins, since the imports cannot write to the database while the
    // lock is held.
    ASSERT_TRUE((*holder)->execute("COMMIT"));
    pdf.join();
    reader.join();
    ASSERT_FALSE(*as_pdf);
    EXPECT_EQ(as_pdf->error().display(), "数据库错误: refused");
    ASSERT_TRUE(*as_epub) << as_epub->error().display();
    // Fatal, because the directory iterator below throws when the folder is missing.
    ASSERT_TRUE(fs::is_directory(books / hash / "res/pics")) << round;
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(books / hash / "res/pics")) pictures += entry.is_regular_file();
    EXPECT_EQ(pictures, 200 + round) << round;
    EXPECT_FALSE(fs::exists(books / hash / "book.pdf")) << round;
    // The hash folder must be the only entry, so a working folder left by either import fails here
    // as well.
    for (const auto& entry : fs::directory_iterator(books)) EXPECT_EQ(entry.path().filename(), hash) << round;
    // Clears the feed and the files, since the next round expects nothing but its own folder under
    // books.
    ASSERT_TRUE(store->remove_feed(as_epub->value().feed_id));
    fs::remove_all(books / hash);
  }
}

TEST_F(BookImport, AStopRequestEndsTheImportWithNothingLeft) {
  std::stop_source stop;
  // Requested before the import starts, so the result does not depend on timing.
  stop.request_stop();
  std::string epub = escaped_picture_epub(3);
  auto stopped = ebook::import(*store, books, "pics.epub", epub, std::nullopt, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().display(), "电子书导入失败: 程序正在退出，导入已取消");
  // The folder may be missing or empty. The exists check comes first because is_empty throws on a
  // missing path.
  EXPECT_FALSE(fs::exists(books) && !fs::is_empty(books));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM feeds WHERE url LIKE 'ebook://%'"), 0);
}

TEST_F(BookImport, TakesAwayWhatKilledImportsLeft) {
  // A process that has ended, whose import was killed halfway, and this one, whose imports may be under way.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream flushing that the child inherited from the test
  // runner.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child stays in the process table as a zombie, and its id
  // would still look alive.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  fs::path killed = books / (".import-abcd-" + std::to_string(child) + "-0");
  fs::path running = books / (".import-abcd-" + std::to_string(getpid()) + "-7");
  for (const auto& folder : {killed, running}) {
    fs::create_directories(folder / "res");
    test_support::write_file(folder / "res/a.png", "x");
  }
  // The leftovers belong to no book in the store; importing an unrelated text is enough to clear
  // them.
  ASSERT_TRUE(ebook::import(*store, books, "a.txt", "第一章\n正文\n", std::nullopt));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running / "res/a.png"));
}

TEST(BookUrls, HashAndBase64Rules) {
  // The hash ends at the next slash, keeps its letter case and must be hexadecimal, so "xyz" gives
  // nothing, as does an empty hash or another scheme.
  struct Url {
    const char* url;
    std::optional<std::string> hash;
  } urls[] = {
      {"ebook://epub/ab12CD", "ab12CD"}, {"ebook://pdf/ab12/extra", "ab12"}, {"ebook://epub/", std::nullopt},
      {"ebook://epub", std::nullopt},    {"ebook://txt/xyz", std::nullopt},  {"https://x/ab12", std::nullopt},
  };
  for (const auto& u : urls) EXPECT_EQ(ebook::hash_of_book_url(u.url), u.hash) << u.url;

  // White space is dropped at the ends but refused inside, padding is required, and nothing may
  // follow it. Empty text decodes to empty bytes and is not an error.
  struct Text {
    const char* text;
    std::optional<std::string> bytes;
  } texts[] = {
      {" aGk=\n", "hi"}, {"aGk", std::nullopt}, {"aG\nk=", std::nullopt}, {"aGk=aGk=", std::nullopt},
      {"", ""},          {"a", std::nullopt},
  };
  for (const auto& t : texts) {
    auto decoded = ebook::decode_base64(t.text);
    EXPECT_EQ(decoded ? std::optional<std::string>(*decoded) : std::nullopt, t.bytes) << t.text;
  }
}

TEST(BookCovers, ReplacingChecksTheFeedAndThePicture) {
  test_support::TempDir dir;
  EXPECT_EQ(ebook::replace_cover(dir.path(), "https://example.com/feed", test_support::bmp(8, 8)).error().display(),
            "电子书导入失败: 不是电子书源");
  // The directory is new, so replace_cover has to create the ab12 folder itself.
  ASSERT_TRUE(ebook::replace_cover(dir.path(), "ebook://epub/ab12", test_support::bmp(8, 8)));
  std::string before = read_file(dir / "ab12/cover.jpg");
  EXPECT_EQ(ebook::replace_cover(dir.path(), "ebook://epub/ab12", "not a picture").error().display(),
            "电子书导入失败: 图片解码失败");
  // A picture that cannot be decoded must leave the earlier cover byte for byte as it was.
  EXPECT_EQ(read_file(dir / "ab12/cover.jpg"), before);
  EXPECT_EQ(test_support::jpeg_size(before), (std::pair{640, 640}));
}
