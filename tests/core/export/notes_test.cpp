/*
 * Checks the export of saved marks from the small text helpers up to files on disk. The rendering
 * tests build marks and articles by hand and need no database. The store tests share a Fixture
 * filled by SQL, parse a scope and hand both to prepare_marks_export, which returns bytes, or to
 * export_marks, which writes them to a path. One article gives a single document, while the wider
 * scopes give a zip with an entry for each article that has marks.
 */
#include "core/export/notes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/store/store.hpp"
#include "platform/files/files.hpp"
#include "platform/sql/sql.hpp"
#include "platform/zip/zip.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tidewell_core;
using marks_export::MarksScope;

models::Mark mark(std::string kind, std::string color, std::string style, std::string quote, std::string note) {
  models::Mark m;
  m.kind = std::move(kind);
  m.color = std::move(color);
  m.style = std::move(style);
  m.quote = std::move(quote);
  m.note = std::move(note);
  m.created_at = 0;
  // One day plus 3723 seconds, which is 1 h 2 min 3 s, so the update time must print as 1970-01-02
  // 01:02:03.
  m.updated_at = 86400 + 3723;
  return m;
}

models::NotesArticle article(std::string title, std::string link) {
  // The last field is the publication date. Left empty, it makes the expected documents show a
  // blank date.
  return {7, std::move(title), std::move(link), "Ann", "Feed", std::nullopt};
}

// A store with two feeds; articles 1 (starred) and 2 in "B feed", 3 in ". A ." with marks, 4 without any.
struct Fixture {
  // Declared before store so that it is destroyed after it: the database is closed before its
  // directory goes away.
  test_support::TempDir dir;
  // Members are initialised before the constructor body runs, so the tables are in place when the
  // SQL below inserts into them.
  store::Store store = *store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  Fixture() {
    auto c = platform::sql::Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
    // A fatal ASSERT returns from the function it stands in and cannot be used in a constructor,
    // so a failed insert is reported here and the test goes on.
    EXPECT_TRUE(
        (*c)->exec("INSERT INTO feeds (id, title, url, created_at) VALUES (100, 'B feed', 'https://e/b', 1), "
                   "(101, '. A .', 'https://e/a', 1);"
                   "INSERT INTO articles (id, feed_id, guid, title, starred, published_at, created_at) VALUES "
                   "(1, 100, 'g1', 'one', 1, 1700000000, 1), (2, 100, 'g2', '...', 0, NULL, 1), "
                   "(3, 101, 'g3', 'three', 0, 5, 1), (4, 101, 'g4', 'four', 1, 5, 1);"
                   "INSERT INTO marks (id, article_id, kind, start_path, start_offset, end_path, end_offset, quote, "
                   "created_at, updated_at) VALUES (10, 1, 'highlight', '', 0, '', 0, 'b', 20, 20), "
                   "(11, 1, 'note', '', 0, '', 0, 'a', 10, 10), (9, 1, 'highlight', '', 0, '', 0, 'c', 20, 20), "
                   "(12, 2, 'highlight', '', 0, '', 0, 'x', 1, 1), (13, 3, 'highlight', '', 0, '', 0, 'y', 1, 1);"));
  }
};

}  // namespace

// The id must be present and above zero for article and absent for the other two words. Words are
// matched by exact case, and each refusal gives the same message.
TEST(NotesExport, ScopeWordsAndIds) {
  struct Case {
    std::string word;
    std::optional<int64_t> id;
    bool ok;
  } cases[] = {
      {"all", std::nullopt, true},
      {"starred", std::nullopt, true},
      {"article", 42, true},
      {"article", std::nullopt, false},
      {"article", 0, false},
      {"article", -3, false},
      {"all", 1, false},
      {"starred", 1, false},
      {"All", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto scope = MarksScope::parse(c.word, c.id);
    EXPECT_EQ(static_cast<bool>(scope), c.ok) << c.word;
    if (!scope) {
      EXPECT_EQ(scope.error().display(), "标记无效: 导出范围无效，支持 all/starred/article；单篇须指定 article_id");
    }
  }
}

TEST(NotesExport, TextHelpers) {
  // Angle brackets become HTML entities, because Markdown passes raw tags through; the other
  // special characters get a backslash.
  EXPECT_EQ(marks_export::markdown_text("*a* [b] <c> \\ `|` # ! _ {x} (y)"),
            "\\*a\\* \\[b\\] &lt;c&gt; \\\\ \\`\\|\\` \\# \\! \\_ \\{x\\} \\(y\\)");
  struct Case {
    std::string in, out;
  } names[] = {
      {" . word . ", "word"}, {"...", "untitled"}, {"a/b:c", "a_b_c"}, {std::string(70, 'x'), std::string(60, 'x')}};
  // Dots and spaces are trimmed at both ends before the name is judged empty, so "..." falls back
  // to untitled. Slashes and colons turn into underscores, and 70 characters are cut to 60.
  for (const auto& c : names) EXPECT_EQ(marks_export::safe_name(c.in), c.out) << c.in;
  EXPECT_EQ(marks_export::timestamp(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(marks_export::timestamp(86400 + 3723), "1970-01-02 01:02:03 UTC");
}

TEST(NotesExport, MarkdownDocument) {
  // The first mark has CRLF and a trailing newline in its quote, which must give exactly two
  // quoted lines. The second has a colour that is not in # form and neither quote nor note, so it
  // gets the default colour and leaves out both blocks.
  std::vector<models::Mark> marks = {mark("note", "#ABC", "wavy", "line 1\r\nline 2\n", "n1\nn2"),
                                     mark("highlight", "red", "dotted", "", "")};
  std::string md = marks_export::render_notes(article("*T* [x]\n---", "javascript:x\nb"), marks, false);
  // In the front matter the title's line break is written as the two characters \n, so the dashes
  // after it cannot close the block. The two spaces after n1 are Markdown's forced line break. The
  // javascript address stays as data in the front matter and does not appear in the body.
  EXPECT_EQ(
      md,
      "---\ntitle: \"*T* [x]\\n---\"\nauthor: \"Ann\"\nfeed: \"Feed\"\ndate: \nlink: \"javascript:x\\nb\"\n---\n\n"
      "# \\*T\\* \\[x\\]\n---\n\n来源：Feed\n\n"
      "## 1. 批注\n\n> line 1\n> line 2\n\n批注：\n\nn1  \nn2\n\n"
      "颜色：#ABC · 笔型：wavy  \n创建：1970-01-01 00:00:00 UTC  \n更新：1970-01-02 01:02:03 UTC\n\n"
      "## 2. 高亮\n\n\n颜色：#ffd54f · 笔型：dotted  \n创建：1970-01-01 00:00:00 UTC  \n"
      "更新：1970-01-02 01:02:03 UTC\n\n");
}

// Control characters are escaped and invalid UTF-8 becomes U+FFFD, so every front-matter value stays one valid
// JSON string.
TEST(NotesExport, FrontMatterValuesAreValidJsonStrings) {
  // The link ends in a two-byte lead with no valid second byte. Just that lead is replaced, and
  // the parenthesis after it must survive.
  std::string md = marks_export::render_notes(article("a\x01\tb\\\"\xff", "\xc3("), {}, false);
  EXPECT_EQ(md.substr(0, md.find("\nauthor:")), "---\ntitle: \"a\\u0001\\tb\\\\\\\"\xEF\xBF\xBD\"");
  EXPECT_NE(md.find("\nlink: \"\xEF\xBF\xBD(\"\n"), std::string::npos) << md;
}

// Colour and style end up inside HTML attributes, so anything unexpected is swapped for a default.
// #12345 has the wrong number of digits and #ggghhh has no hex digits, and both become #ffd54f.
// The styles dotted and empty fall back to the marker class.
TEST(NotesExport, HtmlColoursClassesAndLinks) {
  struct Case {
    std::string color, style, shown, cls;
  } cases[] = {
      {"#abc", "marker", "#abc", "marker"}, {"#AABBCCDD", "underline", "#AABBCCDD", "underline"},
      {"red", "wavy", "#ffd54f", "wavy"},   {"#12345", "dotted", "#ffd54f", "marker"},
      {"#ggghhh", "", "#ffd54f", "marker"},
  };
  for (const auto& c : cases) {
    std::string html =
        marks_export::render_notes(article("t", "https://e/a"), {mark("highlight", c.color, c.style, "<q>", "")}, true);
    EXPECT_NE(
        html.find("<blockquote class=\"" + c.cls + "\" style=\"--mark-color:" + c.shown + "\">&lt;q&gt;</blockquote>"),
        std::string::npos)
        << c.color;
    EXPECT_NE(html.find("颜色：" + c.shown + " · 笔型："), std::string::npos) << c.color;
  }
  struct Link {
    std::string link;
    bool linked;
  } links[] = {{"https://e/a?x=\"1\"", true},
               {"http://e/", true},
               {"javascript:alert(1)", false},
               {"e.com/path", false},
               {"ftp://e/", false}};
  for (const auto& l : links) {
    std::string html = marks_export::render_notes(article("t", l.link), {mark("note", "", "", "", "")}, true);
    EXPECT_EQ(html.find("<a href=") != std::string::npos, l.linked) << l.link;
    // The bare meta line, which ends right after the empty date, must be found exactly when there
    // is no link; hence NE between "found" and linked.
    EXPECT_NE(html.find("<p class=\"meta\">Feed · Ann · </p>") != std::string::npos, l.linked) << l.link;
  }
}

TEST(NotesExport, ScopesFilesAndOrder) {
  Fixture f;
  using Format = exports::ExportFormat;
  auto one = marks_export::prepare_marks_export(f.store, *MarksScope::parse("article", 1), Format::Html);
  ASSERT_TRUE(one) << one.error().display();
  EXPECT_EQ(one->filename, "Quillmoor-notes-1.html");
  EXPECT_EQ(one->files, 1u);
  EXPECT_EQ(one->marks, 3u);
  // Oldest first, ties by id: 11 (a), then 9 (c), then 10 (b); numbering from 1.
  size_t a = one->data.find(">a<"), c = one->data.find(">c<"), b = one->data.find(">b<");
  // The marks were inserted in the order b, a, c, so reading order in the output proves the
  // sorting. The brackets around each letter keep it from matching inside other words.
  EXPECT_TRUE(a < c && c < b) << one->data;
  EXPECT_NE(one->data.find("<h2>1. 批注</h2>"), std::string::npos);

  // An article without marks and an id that does not exist are answered alike.
  for (auto [id, why] : {std::pair<int64_t, const char*>{4, "no marks"}, {999, "no article"}}) {
    auto none = marks_export::prepare_marks_export(f.store, *MarksScope::parse("article", id), Format::Markdown);
    ASSERT_FALSE(none) << why;
    EXPECT_EQ(none.error().display(), "记录不存在: 所选范围没有已保存的高亮或批注");
  }

  // Entry names are feed/date-title-id. The feed ". A ." is cleaned to A, 1700000000 falls on
  // 2023-11-14, and a NULL date gives undated. The five marks are 3 + 1 + 1. Article 4 is starred
  // too but has no marks, so the starred export holds one file.
  struct Case {
    std::string scope;
    std::vector<std::string> entries;
    uint64_t marks;
  } cases[] = {
      {"all", {"A/1970-01-01-three-3.md", "B feed/2023-11-14-one-1.md", "B feed/undated-untitled-2.md"}, 5},
      {"starred", {"B feed/2023-11-14-one-1.md"}, 3},
  };
  for (const auto& c : cases) {
    auto all = marks_export::prepare_marks_export(f.store, *MarksScope::parse(c.scope, std::nullopt), Format::Markdown);
    ASSERT_TRUE(all) << all.error().display();
    EXPECT_EQ(all->filename, "Quillmoor-notes.md.zip");
    EXPECT_EQ(all->files, c.entries.size());
    EXPECT_EQ(all->marks, c.marks);
    auto zip = platform::zip::Reader::open(all->data);
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (const auto& e : zip->entries()) names.push_back(e.name);
    // Names are compared in archive order, so the folder order matters as well: A comes first
    // although its feed has the higher id.
    EXPECT_EQ(names, c.entries) << c.scope;
  }
}

TEST(NotesExport, WritesWholeOrNothingAndNeverOverLiveFiles) {
  Fixture f;
  auto scope = *MarksScope::parse("article", 3);
  fs::path target = f.dir / "notes.md";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the export replaces it.
  std::ofstream(target) << "old content that is longer than the new one, by a good margin, to show truncation";
  auto report = marks_export::export_marks(f.store, scope, exports::ExportFormat::Markdown, target.string());
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->files, 1u);
  EXPECT_EQ(report->marks, 1u);
  EXPECT_EQ(report->path, target.string());
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // With a start position of 0, rfind can match at the very beginning only, which makes this a
  // starts-with check.
  EXPECT_EQ(text.rfind("---\ntitle: \"three\"", 0), 0u) << text;

  // The second path reaches the database's -wal companion by way of "..", so comparing the raw
  // strings would not catch it. The third is refused for its folder, whatever its file name.
  for (fs::path bad : {f.dir / "tidewell.db", f.dir / "x" / ".." / "tidewell.db-wal", f.dir / "ebooks" / "a.md"}) {
    auto refused = marks_export::export_marks(f.store, scope, exports::ExportFormat::Html, bad.string());
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().display(), "备份文件无效: 不能覆盖应用数据库或电子书资源");
  }
  auto missing =
      marks_export::export_marks(f.store, scope, exports::ExportFormat::Html, (f.dir / "no" / "notes.html").string());
  ASSERT_FALSE(missing);
  // The message names the path the caller asked for, not a temporary file.
  EXPECT_EQ(missing.error().display(),
            "IO 错误: " + (f.dir / "no" / "notes.html").string() + ": " + platform::files::os_error(ENOENT));
  // After a success, three refusals and a failed write, no temporary export file may be left
  // beside the target.
  for (const auto& e : fs::directory_iterator(f.dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".quillmoor-export-", 0), std::string::npos);
}
