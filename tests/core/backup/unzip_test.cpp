// Every archive we write, of every shape, is checked by an independent reader: `unzip -t` tests each entry's
// CRC-32 and sizes against the local and central headers, so a header filled in wrongly after the data fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/backup/backup.hpp"
#include "core/export/export.hpp"
#include "core/export/notes.hpp"
#include "core/store/store.hpp"
#include "platform/process/process.hpp"
#include "platform/sql/sql.hpp"
#include "platform/zip/zip.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::write_file;

namespace fs = std::filesystem;
using namespace tidewell_core;

// The same size and seed give the same bytes on each run, so a failure can be repeated. The cast
// keeps the low eight bits of each draw, so zero bytes and newlines can appear too.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// Answers unzip's complaint, or an empty text when it accepted every entry.
std::string unzip_complaint(const fs::path& archive) {
  auto ran = platform::process::run({"unzip", "-t", archive.string()});
  // A failed start is returned as text as well, because an empty answer means success to the
  // callers.
  if (!ran) return "unzip could not be started (the package unzip is needed): " + ran.error();
  // The exit status and unzip's closing sentence must both agree; otherwise all it printed is
  // returned and shows up in the failed comparison with "".
  if (ran->success() && ran->out.find("No errors detected") != std::string::npos) return "";
  return ran->out + ran->err;
}

// Names that unzip lists once per entry, so that a test can see that nothing was skipped.
std::vector<std::string> listed(const fs::path& archive) {
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto zip = platform::zip::Reader::open(bytes);
  std::vector<std::string> names;
  // An archive the Reader refuses gives an empty list, so the callers' counts, which are at least
  // 2, fail without a separate error path.
  if (zip)
    for (const auto& e : zip->entries()) names.push_back(e.name);
  return names;
}

store::Store open_store(const fs::path& dir) {
  // EXPECT is used because ASSERT returns without a value, which does not compile in a function
  // that has to return a store.
  auto store = store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  EXPECT_TRUE(store) << store.error().display();
  return std::move(*store);
}

// The inserts need the tables to exist, so both callers open a store in `dir` first. A failed
// ASSERT leaves only this helper; the calling test goes on.
void add_articles(const fs::path& dir, int count, size_t body_size) {
  auto c = platform::sql::Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
  ASSERT_TRUE(c);
  ASSERT_TRUE(
      (*c)->execute("INSERT INTO feeds (id, title, url, created_at) VALUES (1, '港口日报 · Ports', 'https://e/f', 1)"));
  for (int i = 0; i < count; ++i) {
    std::string body = noise(body_size, static_cast<unsigned>(i));
    // Folds each byte into a to z, for example 255 % 26 = 21 gives 'v', so the body holds no
    // markup and no invalid UTF-8. Without the unsigned cast, a negative char would give a
    // negative remainder and a character before 'a'.
    for (auto& ch : body) ch = static_cast<char>('a' + static_cast<unsigned char>(ch) % 26);
    ASSERT_TRUE((*c)->execute(
        "INSERT INTO articles (id, feed_id, guid, title, content_html, content_text, starred, created_at, "
        "published_at) "
        "VALUES (?, 1, ?, ?, ?, ?, 1, 1, 1767225600)",
        i + 1, "g" + std::to_string(i), "码头 «" + std::to_string(i) + "» é", "<p>" + body + "</p>", body));
    // Each article gets exactly one mark, so an export of all marks has as many notes as there are
    // articles.
    ASSERT_TRUE((*c)->execute(
        "INSERT INTO marks (article_id, kind, note, start_path, start_offset, end_path, end_offset, quote, created_at, "
        "updated_at) VALUES (?, 'note', '批注', '0', 0, '0', 4, 'abcd', 1, 1)",
        i + 1));
  }
}

TEST(ArchivesWeWrite, UnzipAcceptsEveryShape) {
  test_support::TempDir out;
  struct Shape {
    std::string name;
    bool ebooks;
    std::optional<std::string> prefs;
    // Book files under ebooks/, with their sizes; a size of SIZE_MAX marks a name that is no valid UTF-8.
    std::vector<std::pair<std::string, size_t>> books;
    int articles;
    size_t body_size;
  } shapes[] = {
      {"empty tables, nothing else", false, std::nullopt, {}, 0, 0},
      {"books asked for, folder missing", true, "{}", {}, 0, 0},
      {"books of every size around the copy chunk",
       true,
       R"({"tidewell-theme":"dark","col.list":"320"})",
       {{"b1/empty.txt", 0},
        {"b1/one.txt", 1},
        {"b1/chunk.bin", 64 * 1024},
        {"b1/chunk-and-one.bin", 64 * 1024 + 1},
        {"b2/large.bin", 3 * 1024 * 1024 + 17}},
       0,
       0},
      {"non-ASCII and non-UTF-8 names",
       true,
       R"({"tidewell-lang":"zh"})",
       {{"书架/第一章 港口.epub", 4096}, {"é/ü ñ.pdf", 10}, {std::string("raw/\xff\xfe-name.txt"), 5}},
       0,
       0},
      // Incompressible text in the database makes the deflated data.db larger than its input.
      {"a database over the deflate buffers", false, std::nullopt, {}, 40, 200 * 1024},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // A new folder per shape keeps rows and books from leaking into the next one. The store is
    // opened and closed in its own block, which leaves the database file in place for add_articles
    // and export_backup.
    test_support::TempDir dir;
    { auto store = open_store(dir.path()); }
    if (shape.articles) add_articles(dir.path(), shape.articles, shape.body_size);
    for (const auto& [name, size] : shape.books) write_file(dir / ("ebooks/" + name), noise(size, 7));
    if (shape.ebooks && shape.books.empty()) fs::remove_all(dir / "ebooks");
    fs::path archive = out / "backup.qmbackup";
    auto done = backup::export_backup(dir.path(), archive, shape.ebooks, shape.prefs, "1.0.0");
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(unzip_complaint(archive), "");
    auto names = listed(archive);
    // Two entries are expected in every backup, plus one per book and one for preferences: the
    // shape with five books gives 2 + 5 + 1 = 8. The count matters because unzip -t would also
    // accept an archive that left a book out.
    EXPECT_EQ(names.size(), 2 + shape.books.size() + (shape.prefs ? 1 : 0));
  }
}

TEST(ArchivesWeWrite, UnzipAcceptsArticleAndNotesExports) {
  test_support::TempDir dir, out;
  // The store stays open while add_articles writes through a second connection, so the exports
  // must see rows that did not come through this object.
  auto store = open_store(dir.path());
  // Enough articles and large enough bodies that the archive passes the in-memory writer's buffers.
  add_articles(dir.path(), 30, 100 * 1024);
  for (auto format : {exports::ExportFormat::Markdown, exports::ExportFormat::Html}) {
    fs::path articles = out / "articles.zip";
    auto report = exports::export_articles(store, {}, format, articles.string());
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(unzip_complaint(articles), "");
    EXPECT_EQ(listed(articles).size(), 30u);

    fs::path notes = out / "notes.zip";
    auto marks = marks_export::export_marks(store, *marks_export::MarksScope::parse("all", std::nullopt), format,
                                            notes.string());
    ASSERT_TRUE(marks) << marks.error().display();
    EXPECT_EQ(unzip_complaint(notes), "");
    EXPECT_EQ(listed(notes).size(), 30u);
  }
}

TEST(ArchivesWeWrite, UnzipAcceptsTheInMemoryWriterAroundItsLimits) {
  test_support::TempDir out;
  platform::zip::Writer zip;
  ASSERT_TRUE(zip.add("empty", ""));
  ASSERT_TRUE(zip.add("stored/noise.bin", noise(2 * 1024 * 1024, 3), {false, 1767225600, 0100644}));
  // Random bytes do not shrink under deflate, while the run of one letter below shrinks to almost
  // nothing, so the writer meets both extremes.
  ASSERT_TRUE(zip.add("deflated/noise.bin", noise(2 * 1024 * 1024, 4)));
  ASSERT_TRUE(zip.add("deflated/text.txt", std::string(5 * 1024 * 1024, 'q')));
  ASSERT_TRUE(zip.add("名字/文件.txt", "内容"));
  auto bytes = zip.finish();
  ASSERT_TRUE(bytes) << bytes.error();
  write_file(out / "memory.zip", *bytes);
  EXPECT_EQ(unzip_complaint(out / "memory.zip"), "");
}

}  // namespace
