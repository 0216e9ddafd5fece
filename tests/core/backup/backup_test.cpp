/*
 * Runs backup export, staged restore, article export and the instance lock against real files in
 * temporary directories. A typical restore test fills a data directory, exports it to an archive,
 * stages that archive with prepare and swaps it in with apply_pending; cancel drops what is
 * staged. Staging and swapping are separate steps joined only by what lies on disk, mainly the
 * .qmbackup-pending and .qmbackup-previous folders, so several tests build those folders by hand.
 * Refusals are compared by their full display text, and afterwards the tests check that live data
 * is untouched or nothing is left behind.
 */
#include "core/backup/backup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "core/export/export.hpp"
#include "core/store/store.hpp"
#include "platform/files/files.hpp"
#include "platform/sql/sql.hpp"
#include "platform/zip/zip.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::write_file;

namespace fs = std::filesystem;
using namespace tidewell_core;

// A data directory whose database holds one feed titled `title`, and one book file.
void make_data_dir(const fs::path& dir, const std::string& title) {
  // Opening the store comes first because the INSERT below needs its feeds table. An ASSERT in
  // this helper returns from the helper only, so the calling test goes on after a failure here.
  auto store = store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store) << store.error().display();
  auto c = platform::sql::Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
  ASSERT_TRUE(c);
  ASSERT_TRUE(
      (*c)->execute("INSERT INTO feeds (title, url, created_at) VALUES (?, ?, 1)", title, "https://e/" + title));
  write_file(dir / "ebooks" / "h1" / "book.txt", "book of " + title);
}

// Joins the titles in id order, each followed by ";", so "kept;" also shows that there is exactly
// one such feed. The URL filter counts only feeds added by make_data_dir, whatever else the
// database holds.
std::string feed_titles(const fs::path& db) {
  auto c = platform::sql::Connection::open(db, std::chrono::milliseconds(5000));
  std::string out;
  EXPECT_TRUE((*c)->query("SELECT title FROM feeds WHERE url LIKE 'https://e/%' ORDER BY id",
                          [&](platform::sql::Row& r) { out += r.text(0) + ";"; }));
  return out;
}

// Exports with books and with interface settings, so the archive has all four kinds of entry. A
// failed export is reported here, and the path is returned all the same.
fs::path archive_of(const fs::path& dir, const fs::path& target) {
  auto manifest = backup::export_backup(dir, target, true, std::string(R"({"theme":"dark"})"), "1.2.3");
  EXPECT_TRUE(manifest) << manifest.error().display();
  return target;
}

// Follows one archive through its whole life: export, staging, a refused second staging, the swap,
// and a second start with nothing left to do. The target directory starts out empty, so the
// restore cannot lean on an existing database.
TEST(BackupRestore, RoundTripIntoFreshDataDirectory) {
  test_support::TempDir source, target, out;
  make_data_dir(source.path(), "kept");
  fs::path archive = archive_of(source.path(), out / "a.qmbackup");
  // Nothing of the export stays in the data directory.
  for (const auto& e : fs::directory_iterator(source.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".qmbackup", 0), std::string::npos) << e.path();

  auto zip_bytes = read_file(archive);
  auto zip = platform::zip::Reader::open(zip_bytes);
  ASSERT_TRUE(zip);
  std::vector<std::string> names;
  for (const auto& e : zip->entries()) names.push_back(e.name);
  // The comparison covers order as well as names, and no key file is among them.
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "data.db", "ebooks/h1/book.txt", "localstorage.json"}));

  // The sealer belongs to the target directory and uses that directory's own key path, not the one
  // the source database was made with.
  auto sealer = platform::secrets::file_sealer(target / "key");
  auto staged = backup_restore::prepare(target.path(), archive, sealer);
  ASSERT_TRUE(staged) << staged.error().display();
  EXPECT_TRUE(backup_restore::pending(target.path()));
  // A second import must not replace a staged one. The first stays valid, as the apply below
  // shows.
  auto again = backup_restore::prepare(target.path(), archive, sealer);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "备份文件无效: 已有待恢复备份，请先重启或取消恢复");

  // The result says whether a restore took place: true here, and false on the second call below,
  // which is a success and not an error.
  auto applied = backup_restore::apply_pending(target.path());
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_TRUE(*applied);
  EXPECT_FALSE(backup_restore::pending(target.path()));
  EXPECT_EQ(feed_titles(target / "tidewell.db"), "kept;");
  EXPECT_EQ(read_file(target / "ebooks" / "h1" / "book.txt"), "book of kept");
  // The settings come back under another name, pending-localstorage.json, beside the database.
  EXPECT_EQ(read_file(target / "pending-localstorage.json"), R"({"theme":"dark"})");
  EXPECT_FALSE(fs::exists(target / ".qmbackup-pending"));
  auto twice = backup_restore::apply_pending(target.path());
  ASSERT_TRUE(twice);
  EXPECT_FALSE(*twice);
}

TEST(BackupRestore, RefusalsLeaveNothingStaged) {
  test_support::TempDir dir, out;
  make_data_dir(dir.path(), "live");
  auto sealer = platform::secrets::file_sealer(dir / "key");
  auto zip_with = [&](std::vector<std::pair<std::string, std::string>> entries) {
    platform::zip::Writer w;
    for (auto& [n, b] : entries) EXPECT_TRUE(w.add(n, b));
    fs::path p = out / ("x" + std::to_string(std::rand()) + ".qmbackup");
    write_file(p, *w.finish());
    return p;
  };
  // This manifest promises books but no settings, so the last case, which adds localstorage.json,
  // contradicts it.
  std::string ok =
      R"({"format":"quillmoor-backup","version":1,"app_version":"1","created_at":0,"includes":{"ebooks":true,"localStorage":false}})";
  std::string foreign_db = (out / "foreign.db").string();
  {
    // The block ends the connection before the file's bytes are read for the archive. The tables
    // are named feeds and articles, yet the file is refused, so those names alone do not make a
    // database complete.
    auto c = platform::sql::Connection::open(foreign_db, std::chrono::milliseconds(100));
    ASSERT_TRUE((*c)->exec("CREATE TABLE feeds(x); CREATE TABLE articles(x)"));
  }
  std::string real_db = read_file(dir / "tidewell.db");
  ASSERT_EQ(::mkfifo((out / "pipe.qmbackup").c_str(), 0600), 0);
  struct Case {
    fs::path archive;
    std::string text;
  } cases[] = {
      {zip_with({{"other", "x"}}), "备份文件无效: 备份缺少 manifest.json"},
      {out / "missing.qmbackup", "IO 错误: " + (out / "missing.qmbackup").string() + ": No such file or directory"},
      // Only a regular file is an archive; a pipe is refused at once instead of waited on.
      {out / "pipe.qmbackup", "IO 错误: " + (out / "pipe.qmbackup").string() + ": not a regular file"},
      {out.path(), "IO 错误: " + out.path().string() + ": Is a directory"},
      {zip_with({{"manifest.json",
                  R"({"format":"other","version":1,"app_version":"1","created_at":0,"includes":[true,false]})"}}),
       "备份文件无效: 不是 Quillmoor 备份文件"},
      {zip_with(
           {{"manifest.json",
             R"({"format":"quillmoor-backup","version":1,"version":1,"app_version":"1","created_at":0,"includes":[true,false]})"}}),
       "备份文件无效: manifest.json 解析失败"},
      {zip_with({{"manifest.json", ok}}), "备份文件无效: 备份缺少 data.db"},
      {zip_with({{"manifest.json", ok}, {"data.db", read_file(foreign_db)}}),
       "备份文件无效: 不是完整有效的 Quillmoor 数据库"},
      {zip_with({{"manifest.json", ok}, {"data.db", real_db}, {"ebooks/a/../../../x", "x"}}),
       "备份文件无效: 备份中含非法路径"},
      {zip_with({{"manifest.json", ok}, {"data.db", real_db}, {"ebooks/a//b", "x"}}),
       "备份文件无效: 备份中含非法电子书路径"},
      {zip_with({{"manifest.json", ok}, {"data.db", real_db}, {"localstorage.json", "{}"}}),
       "备份文件无效: 界面设置与备份清单不一致"},
  };
  for (const auto& c : cases) {
    auto staged = backup_restore::prepare(dir.path(), c.archive, sealer);
    // An ASSERT, since the error is read on the next line and exists only if staging failed.
    ASSERT_FALSE(staged) << c.text;
    EXPECT_EQ(staged.error().display(), c.text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It catches the pending folder and any working folder named alike, also for archives refused
    // late, after their database was looked at.
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind(".qmbackup", 0), std::string::npos) << c.text << e.path();
  }
}

// A key given twice is refused where the manifest reads keys, at its top and in "includes", in either form;
// inside a member that it ignores, a repeat is as ignored as the member.
TEST(BackupManifest, RepeatedKeysCountOnlyWhereTheManifestReadsThem) {
  // The shared members without braces, so that each case can add its own before or after closing
  // the object.
  const std::string head = R"("format":"quillmoor-backup","version":1,"app_version":"1","created_at":0)";
  // An unknown key still counts at a level the manifest reads: "later" twice at the top, or "x"
  // twice in "includes", is refused. {"later":{"a":1,"a":2}} passes, because the repeat lies
  // inside an ignored value. The array form lists format, version, app_version, created_at and
  // includes by position.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"{" + head + R"(,"includes":{"ebooks":true,"localStorage":false}})", true},
      {"{" + head + R"(,"later":{"a":1,"a":2},"includes":{"ebooks":true,"localStorage":false}})", true},
      {"{" + head + R"(,"later":[{"a":1,"a":2}],"includes":[true,false]})", true},
      {"{" + head + R"(,"includes":{"ebooks":true,"localStorage":false,"later":{"b":1,"b":1}}})", true},
      {R"(["quillmoor-backup",1,"1",0,{"ebooks":true,"localStorage":false,"x":{"c":0,"c":0}}])", true},
      {"{" + head + R"(,"version":1,"includes":[true,false]})", false},
      {"{" + head + R"(,"later":1,"later":1,"includes":[true,false]})", false},
      {"{" + head + R"(,"includes":{"ebooks":true,"ebooks":true,"localStorage":false}})", false},
      {"{" + head + R"(,"includes":{"ebooks":true,"localStorage":false,"x":0,"x":0}})", false},
      {R"(["quillmoor-backup",1,"1",0,{"ebooks":true,"localStorage":false,"x":0,"x":0}])", false},
  };
  for (const auto& c : cases) {
    auto manifest = backup::parse_manifest(c.text);
    EXPECT_EQ(manifest.has_value(), c.accepted) << c.text;
    // A wrong outcome is already reported above; the error may be read only when there is one.
    if (!c.accepted && !manifest) {
      EXPECT_EQ(manifest.error().display(), "备份文件无效: manifest.json 解析失败");
    }
    if (c.accepted && manifest) {
      // Each accepted text sets books to true, by name or by position, so this shows that
      // "includes" was really read in both forms.
      EXPECT_TRUE(manifest->includes.ebooks) << c.text;
    }
  }
}

// Whatever stands where the staged restore goes, without its marker, is no staged restore: cancelling removes it,
// and an import replaces it. A link there goes, and what it leads to stays.
TEST(BackupRestore, AnythingButAStagedRestoreInItsPlaceIsRemoved) {
  test_support::TempDir dir, out, elsewhere;
  make_data_dir(dir.path(), "live");
  fs::path archive = archive_of(dir.path(), out / "a.qmbackup");
  write_file(elsewhere / "kept", "kept");
  fs::path staged = dir / ".qmbackup-pending";
  struct Case {
    const char* what;
    // Runs twice for each case, before the cancel and before the import. The second run relies on
    // the cancel having cleared the place: mkfifo, for one, fails if the path exists.
    std::function<void()> make;
  } cases[] = {
      {"a plain file", [&] { write_file(staged, "x"); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(staged.c_str(), 0600), 0); }},
      {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere.path(), staged); }},
      {"a folder without a marker", [&] { write_file(staged / "data.db", "x"); }},
  };
  auto sealer = platform::secrets::file_sealer(dir / "key");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_FALSE(backup_restore::pending(dir.path()));
    auto cancelled = backup_restore::cancel(dir.path());
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    // symlink_status looks at the link itself. A plain exists would follow it and could call a
    // dangling link absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staged)));
    c.make();
    auto imported = backup_restore::prepare(dir.path(), archive, sealer);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_TRUE(backup_restore::pending(dir.path()));
    // Clears the restore just staged, so that the next case can put its own object there.
    ASSERT_TRUE(backup_restore::cancel(dir.path()));
    // Removal must take the link and not walk through it; a recursive delete that followed it
    // would lose this file.
    EXPECT_EQ(read_file(elsewhere / "kept"), "kept");
  }
}

// Two instances on one data folder import at the same moment: one stages its restore, the other is refused as
// if it came later, and the restore staged is the one whose import answered success.
TEST(BackupRestore, TwoInstancesImportingAtOnceKeepTheAnsweredRestore) {
  test_support::TempDir first, second, live, out;
  make_data_dir(first.path(), "first");
  make_data_dir(second.path(), "second");
  make_data_dir(live.path(), "live");
  fs::path archives[2] = {out / "first.qmbackup", out / "second.qmbackup"};
  // Neither archive has books or settings. They differ in feed title and app version, which later
  // tell whose restore was staged.
  ASSERT_TRUE(backup::export_backup(first.path(), archives[0], false, std::nullopt, "1.0.0-first"));
  ASSERT_TRUE(backup::export_backup(second.path(), archives[1], false, std::nullopt, "1.0.0-second"));
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Drops what the round before staged, or both imports would be refused. In the first round
    // nothing is staged, and cancelling must succeed then too.
    ASSERT_TRUE(backup_restore::cancel(live.path()));
    // Holds each thread until both have arrived, so the two imports start as close together as
    // possible. A latch cannot be reset, hence a new one each round.
    std::latch start(2);
    // Both start as errors, and each thread overwrites its own element only, so the threads need
    // no lock here.
    Result<backup::BackupManifest> results[2] = {platform::unexpected(Error::io("")),
                                                 platform::unexpected(Error::io(""))};
    {
      // Leaving this block destroys the jthreads, which joins them; only then are the results
      // read.
      std::vector<std::jthread> instances;
      for (int i = 0; i < 2; ++i)
        instances.emplace_back([&, i] {
          auto sealer = platform::secrets::file_sealer(live / "key");
          start.arrive_and_wait();
          results[i] = backup_restore::prepare(live.path(), archives[i], sealer);
        });
    }
    // If neither import succeeded this picks 1, and the next assertion fails with that import's
    // reason.
    int won = results[0] ? 0 : 1;
    ASSERT_TRUE(results[won]) << results[won].error().display();
    ASSERT_FALSE(results[1 - won]) << "both imports answered success";
    EXPECT_EQ(results[1 - won].error().display(), "备份文件无效: 已有待恢复备份，请先重启或取消恢复");
    // The database and the record beside it are both checked against the winner, so a mix of one
    // import's data with the other's record is caught.
    EXPECT_EQ(feed_titles(live / ".qmbackup-pending" / "data.db"), won == 0 ? "first;" : "second;");
    EXPECT_NE(read_file(live / ".qmbackup-pending" / "restore.json").find(results[won]->app_version),
              std::string::npos);
  }
}

// Gives the entry `name` of an archive the compression method `method`, in its local and its central header.
// Sets a 16-bit field of the entry's local header (at `local_at`) and central record (at `central_at`).
void set_field(std::string& archive, std::string_view name, size_t local_at, size_t central_at, uint16_t value) {
  // Finds each header by its signature and compares the name at its fixed offset, 30 bytes into a
  // local header and 46 into a central record. Only as many bytes as `name` has are compared, so
  // `name` must not begin another entry's name.
  auto patch = [&](std::string_view signature, size_t name_at, size_t field_at) {
    for (size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 1))
      if (archive.compare(at + name_at, name.size(), name) == 0) {
        // ZIP fields are little-endian: method 77 is written as the bytes 4D 00.
        archive[at + field_at] = static_cast<char>(value & 0xFF);
        archive[at + field_at + 1] = static_cast<char>(value >> 8);
      }
  };
  // Both headers are changed alike, so the result does not depend on which of them the reader
  // consults.
  patch(std::string_view("PK\x03\x04", 4), 30, local_at);
  patch(std::string_view("PK\x01\x02", 4), 46, central_at);
}

void set_method(std::string& archive, std::string_view name, uint16_t method) {
  set_field(archive, name, 8, 10, method);
}

// Flag bit 0: the entry is encrypted.
void set_encrypted(std::string& archive, std::string_view name) { set_field(archive, name, 6, 8, 1); }

// Every copy of `from` in the archive's bytes (its names) becomes `to`, of the same length.
void rename_raw(std::string& archive, std::string_view from, std::string_view to) {
  // Equal length keeps the archive's offsets and name lengths true, and ZIP checksums cover an
  // entry's data but not its name, so the archive still opens.
  for (size_t at = archive.find(from); at != std::string::npos; at = archive.find(from, at + 1))
    archive.replace(at, from.size(), to);
}

// Archives from elsewhere: what the reader accepts, and the text of each refusal.
TEST(BackupRestore, ForeignArchivesAreJudgedEntryByEntry) {
  test_support::TempDir dir, out;
  make_data_dir(dir.path(), "live");
  auto sealer = platform::secrets::file_sealer(dir / "key");
  std::string ok =
      R"({"format":"quillmoor-backup","version":1,"app_version":"1","created_at":0,"includes":{"ebooks":true,"localStorage":false}})";
  // Differs from `ok` in the books flag alone. The same encrypted note is refused under `ok` and
  // ignored under this one.
  std::string no_books =
      R"({"format":"quillmoor-backup","version":1,"app_version":"1","created_at":0,"includes":{"ebooks":false,"localStorage":false}})";
  std::string real_db = read_file(dir / "tidewell.db");
  int made = 0;
  // Each entry carries its Unix mode. `damage` edits the finished bytes, for states such as an
  // encryption flag or a NUL in a name that are set after writing.
  auto zip_with = [&](std::vector<std::tuple<std::string, std::string, uint32_t>> entries,
                      std::function<void(std::string&)> damage = {}) {
    platform::zip::Writer w;
    for (auto& [n, b, mode] : entries) EXPECT_TRUE(w.add(n, b, {false, 0, mode}));
    std::string bytes = *w.finish();
    if (damage) damage(bytes);
    fs::path p = out / ("a" + std::to_string(made++) + ".qmbackup");
    write_file(p, bytes);
    return p;
  };
  // An entry with an unknown method counts as missing, while an encrypted one gives the reader's
  // error. Mode 0160644 is not exactly the link type 0120000 but contains all its bits, and is
  // refused as a link.
  struct Case {
    fs::path archive;
    std::string text;  // empty: staged
  } cases[] = {
      // An empty segment is a level, so this climbs out of nothing; it is no book and is skipped.
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"x//../../y", "x", 0100644}}), ""},
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"ebooks//../../y", "x", 0100644}}),
       "备份文件无效: 备份中含非法电子书路径"},
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"ebooks/a/l", "x", 0160644}}),
       "备份文件无效: 备份中含符号链接"},
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"ebooks/a/b.txt", "x", 0100644}}), ""},
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}},
                [](std::string& a) { set_method(a, "data.db", 77); }),
       "备份文件无效: 备份缺少 data.db"},
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}},
                [](std::string& a) { set_method(a, "manifest.json", 77); }),
       "备份文件无效: 备份缺少 manifest.json"},
      // With books included every entry must open, not only the books.
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"notes/secret.txt", "x", 0100644}},
                [](std::string& a) { set_encrypted(a, "notes/secret.txt"); }),
       "导出打包失败: encrypted entry"},
      {zip_with(
           {{"manifest.json", no_books, 0100644}, {"data.db", real_db, 0100644}, {"notes/secret.txt", "x", 0100644}},
           [](std::string& a) { set_encrypted(a, "notes/secret.txt"); }),
       ""},
      // A NUL in a name is refused as it stands, not read as some other character.
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"notes/a~b.txt", "x", 0100644}},
                [](std::string& a) { rename_raw(a, "notes/a~b.txt", std::string_view("notes/a\0b.txt", 13)); }),
       "备份文件无效: 备份中含非法路径"},
      {zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}, {"ebooks/h/a~b", "x", 0100644}},
                [](std::string& a) { rename_raw(a, "ebooks/h/a~b", std::string_view("ebooks/h/a\0b", 12)); }),
       "备份文件无效: 备份中含非法路径"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.filename().string());
    auto staged = backup_restore::prepare(dir.path(), c.archive, sealer);
    if (c.text.empty()) {
      EXPECT_TRUE(staged) << staged.error().display();
      // A staged archive would make the next case fail with "already pending" instead of its own
      // text.
      ASSERT_TRUE(backup_restore::cancel(dir.path()));
    } else {
      ASSERT_FALSE(staged);
      EXPECT_EQ(staged.error().display(), c.text);
    }
  }
  // A manifest that opens but does not read back whole is a failure to read, with the reader's words.
  fs::path damaged = zip_with({{"manifest.json", ok, 0100644}, {"data.db", real_db, 0100644}},
                              [](std::string& a) { a[a.find("quillmoor-backup")] = 'Q'; });
  // The letter changes in the stored bytes while the recorded checksum stays, so reading fails
  // first. Otherwise the answer would be that this is no Quillmoor backup, as for a manifest with
  // another format.
  auto staged = backup_restore::prepare(dir.path(), damaged, sealer);
  ASSERT_FALSE(staged);
  // Only the start is compared, as the rest is the ZIP reader's own wording.
  EXPECT_EQ(staged.error().display().rfind("IO 错误: manifest.json: ", 0), 0u) << staged.error().display();
}

// A crash after each file operation of the swap: the next start sees wholly the old data or wholly the new.
TEST(BackupRestore, InterruptedSwapEndsWhollyOldOrWhollyNew) {
  // `done` is the number of file moves finished before the crash. Each round builds fresh
  // directories, because recovery uses up both the staged and the set-aside files.
  for (int done = 0;; ++done) {
    test_support::TempDir dir, other, out;
    make_data_dir(other.path(), "new");
    fs::path archive = archive_of(other.path(), out / "a.qmbackup");
    make_data_dir(dir.path(), "old");
    ASSERT_TRUE(backup_restore::prepare(dir.path(), archive, platform::secrets::file_sealer(dir / "key")));

    // Here `p` takes the live files that were set aside and `q` holds the staged new ones.
    fs::path d = dir.path(), p = d / ".qmbackup-previous", q = d / ".qmbackup-pending";
    fs::create_directories(p);
    std::string journal = "[";
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (std::string name :
         {"tidewell.db", "tidewell.db-wal", "tidewell.db-shm", "pending-localstorage.json", "ebooks"}) {
      bool existed = fs::exists(d / name);
      // Records for each name whether it was there before the swap. Rolling back needs this: a
      // file marked false, such as pending-localstorage.json, has no old copy to bring back, so a
      // new one must be removed.
      journal += std::string(journal.size() > 1 ? "," : "") + R"({"name":")" + name + R"(","existed":)" +
                 (existed ? "true" : "false") + "}";
      if (existed) moves.emplace_back(d / name, p / name);
    }
    // The journal is on disk before the first move, so even done == 0 is a swap already begun.
    write_file(p / "transaction.json", journal + "]");
    // New files move in only after the old ones are out. The last move renames the journal to
    // committed.json, and that single rename decides between old and new.
    moves.emplace_back(q / "data.db", d / "tidewell.db");
    moves.emplace_back(q / "ebooks", d / "ebooks");
    moves.emplace_back(q / "localstorage.json", d / "pending-localstorage.json");
    moves.emplace_back(p / "transaction.json", p / "committed.json");
    // The list depends on which files exist, so the end is tested here. With only the database and
    // the books present there are 2 moves out, 3 in and 1 commit: rounds 0 to 6 run, and 7 stops.
    if (done > static_cast<int>(moves.size())) break;
    for (int i = 0; i < done; ++i) fs::rename(moves[i].first, moves[i].second);

    auto applied = backup_restore::apply_pending(d);
    ASSERT_TRUE(applied) << done << ": " << applied.error().display();
    // One move short of the end all new files are in place, yet the old data must return.
    bool committed = done == static_cast<int>(moves.size());
    EXPECT_EQ(feed_titles(d / "tidewell.db"), committed ? "new;" : "old;") << done;
    EXPECT_EQ(read_file(d / "ebooks" / "h1" / "book.txt"), committed ? "book of new" : "book of old") << done;
    EXPECT_EQ(fs::exists(d / "pending-localstorage.json"), committed) << done;
    // The staged restore goes in either case, so an interrupted swap is rolled back and not tried
    // again.
    EXPECT_FALSE(fs::exists(q)) << done;
    // A journal left behind would make the next start recover a second time.
    EXPECT_FALSE(fs::exists(p / "transaction.json") || fs::exists(p / "committed.json")) << done;
  }
}

TEST(BackupRestore, CorruptJournalStopsWithItsText) {
  test_support::TempDir dir;
  make_data_dir(dir.path(), "old");
  // Well-formed JSON of the right shape, but the name is none of the five the swap handles and
  // points outside the folder. It must stop recovery before any file is moved.
  write_file(dir / ".qmbackup-previous" / "transaction.json", R"([{"name":"../etc","existed":true}])");
  auto applied = backup_restore::apply_pending(dir.path());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().display(), "备份文件无效: 恢复事务日志损坏");
  EXPECT_EQ(feed_titles(dir / "tidewell.db"), "old;");
}

TEST(BackupExport, NeverReplacesLiveFiles) {
  test_support::TempDir dir, elsewhere;
  fs::path d = dir.path();
  make_data_dir(d, "live");
  write_file(d / "tidewell.db-wal", "");
  fs::create_symlink(d / "tidewell.db", elsewhere / "link.qmbackup");
  fs::create_symlink(d, elsewhere / "data");
  // A hard link is the same file under an unrelated path, so comparing resolved paths cannot
  // reveal it; the files' identity has to be compared.
  fs::create_hard_link(d / "tidewell.db", elsewhere / "hard.qmbackup");
  // The folder must exist for "sub/.." to lead back to the data directory.
  fs::create_directories(d / "sub");
  // The accepted ebooks2.qmbackup begins with the name of the books folder but lies beside it, so
  // the check must go by whole path components and not by leading text.
  struct Case {
    fs::path target;
    bool refused;
  } cases[] = {
      {d / "tidewell.db", true},
      {fs::path(d.string() + "//tidewell.db"), true},
      {d / "." / "tidewell.db", true},
      {d / "sub" / ".." / "tidewell.db", true},
      {d / "tidewell.db-wal", true},
      {d / "tidewell.db-shm", true},
      {elsewhere / "link.qmbackup", true},
      {elsewhere / "data" / "tidewell.db", true},
      {elsewhere / "hard.qmbackup", true},
      {d / "ebooks", true},
      {d / "ebooks" / "a" / "b.qmbackup", true},
      {elsewhere / "data" / "ebooks" / "x.qmbackup", true},
      {d / "ebooks2.qmbackup", false},
      {elsewhere / "fine.qmbackup", false},
  };
  std::string before = read_file(d / "tidewell.db");
  for (const auto& c : cases) {
    auto done = backup::export_backup(d, c.target, false, std::nullopt, "1");
    EXPECT_EQ(!done, c.refused) << c.target;
    if (!done && c.refused) {
      EXPECT_EQ(done.error().display(), "备份文件无效: 不能覆盖应用数据库或电子书资源");
    }
  }
  // Compares the bytes after all the exports, the accepted ones included: an export must not
  // change the database it reads.
  EXPECT_EQ(read_file(d / "tidewell.db"), before);
  EXPECT_EQ(feed_titles(d / "tidewell.db"), "live;");

  // A folder that does not exist: the error names the file asked for, not its hidden sibling.
  fs::path nowhere = elsewhere / "no" / "x.qmbackup";
  auto missing = backup::export_backup(d, nowhere, false, std::nullopt, "1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "IO 错误: " + nowhere.string() + ": " + platform::files::os_error(ENOENT));
}

TEST(InstanceLock, ExclusiveOnlyWhileNoOtherInstanceHoldsIt) {
  test_support::TempDir dir;
  using L = platform::files::FileLock;
  // Each open plays one instance. All are in one process, so the lock has to belong to the opened
  // file and not to the process for the second to find it busy.
  auto running = L::open(dir / "instance.lock");
  ASSERT_TRUE(running);
  ASSERT_EQ(*running->change(L::Mode::Shared), L::Outcome::Taken);
  auto second = L::open(dir / "instance.lock");
  ASSERT_TRUE(second);
  // A refused change is an outcome and not an error, and returns without waiting. It does not
  // spoil the handle, which takes the shared lock next.
  EXPECT_EQ(*second->change(L::Mode::Exclusive), L::Outcome::Busy);
  EXPECT_EQ(*second->change(L::Mode::Shared), L::Outcome::Taken);
  // Both shared holders must let go before the third can have the lock alone.
  second->release();
  running->release();
  auto third = L::open(dir / "instance.lock");
  EXPECT_EQ(*third->change(L::Mode::Exclusive), L::Outcome::Taken);
}

models::Article article(std::string title, std::string link, std::string html = "") {
  models::Article a;
  a.id = 7;
  a.title = std::move(title);
  a.link = std::move(link);
  a.feed_title = "F";
  a.content_html = std::move(html);
  // One second before 1970 began, so the expected date is 1969-12-31. Rounding the day number
  // towards zero would give 1970-01-01.
  a.published_at = -1;
  return a;
}

TEST(ArticleExport, FrontMatterValuesStayOnTheirLine) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a \"q\" \\ b", R"("a \"q\" \\ b")"},
      {"two\nlines\r\n", R"("two\nlines\r\n")"},
      {"tab\tkept", "\"tab\tkept\""},
  };
  for (const auto& c : cases) EXPECT_EQ(exports::yaml_escape(c.in), c.out);
  // The title breaks so that its second line reads "itle: x". Unescaped, it would become a key of
  // its own in the front matter.
  std::string md = exports::render_article(article("t\nitle: x", "https://e/a\nb"), false);
  EXPECT_EQ(md.substr(0, md.find("\n---\n\n")),
            "---\ntitle: \"t\\nitle: x\"\nauthor: \"\"\nfeed: \"F\"\ndate: 1969-12-31\nlink: \"https://e/a\\nb\"");
}

TEST(ArticleExport, HtmlBodyIsSanitizedAndOnlyWebLinksAreLinked) {
  // The script address comes in twice, as the article's link and inside its body. The check below
  // looks for it anywhere in the page, so it may not remain even as plain text.
  std::string html = exports::render_article(
      article("<b>", "javascript:alert(1)", "<p>ok</p><script>alert(1)</script><a href=\"javascript:x\">l</a>"), true);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
  EXPECT_NE(html.find("<p>ok</p>"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;b&gt;</title>"), std::string::npos);
  // The counterpart: a web address does become a link, so dropping every link would not pass.
  EXPECT_NE(exports::render_article(article("t", "https://e/a"), true).find("<a href=\"https://e/a\">原文</a>"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(ArticleExport, EmptyScopeGivesAnEmptyArchiveAndReplacesTheTargetWhole) {
  test_support::TempDir dir;
  make_data_dir(dir.path(), "f");
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  // These bytes are no ZIP archive. That the file opens as one afterwards shows it was replaced
  // and not added to.
  write_file(dir / "out.zip", "earlier export");
  auto report = exports::export_articles(*store, {std::nullopt, true}, exports::ExportFormat::Markdown,
                                         (dir / "out.zip").string());
  ASSERT_TRUE(report) << report.error().display();
  // The database has a feed but no article was added, and an export of nothing still succeeds.
  EXPECT_EQ(report->files, 0u);
  std::string bytes = read_file(dir / "out.zip");
  auto zip = platform::zip::Reader::open(bytes);
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->entries().empty());
  auto missing = exports::export_articles(*store, {}, exports::ExportFormat::Html, (dir / "no" / "x.zip").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "IO 错误: " + (dir / "no" / "x.zip").string() + ": " + platform::files::os_error(ENOENT))
      << "the file asked for, not its hidden sibling";
  // Articles are kept off the database's companion files too, while the store is open; only the
  // refusal is checked, not its text.
  auto onto_db = exports::export_articles(*store, {}, exports::ExportFormat::Html, (dir / "tidewell.db-shm").string());
  ASSERT_FALSE(onto_db);
}

}  // namespace
