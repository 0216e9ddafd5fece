/*
 * Turns the highlights and notes saved in the store into reading notes. prepare_marks_export reads
 * articles and marks for a scope, groups the marks by article and passes each group to
 * render_notes, then returns the bytes with a suggested file name and counts. export_marks wraps
 * it for a path on disk: it checks the target, prepares everything in memory, then hands the bytes
 * to write_export. User text is escaped for its output format inside render_notes, while colours
 * and class names go out raw because their helpers return only restricted values.
 */
#include "core/export/notes.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <map>

#include "core/backup/backup.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "platform/files/files.hpp"
#include "platform/json/json.hpp"
#include "platform/zip/zip.hpp"

namespace tidewell_core::marks_export {
namespace {

constexpr const char* kDefaultColor = "#ffd54f";

// Invalid UTF-8 in a title is replaced, so the front matter is always valid JSON.
std::string json_string(std::string_view text) { return platform::json::dump(platform::json::Json(text)); }

// Accepts # followed by 3, 6 or 8 hex digits, so "#fff" passes and "red" becomes the default.
// render_notes writes the result unescaped into a style attribute, so loosening this test would
// let stored text into the markup.
std::string color_of(const models::Mark& m) {
  const std::string& c = m.color;
  bool hex = (c.size() == 4 || c.size() == 7 || c.size() == 9) && c[0] == '#' &&
             c.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
  return hex ? c : kDefaultColor;
}

std::string label_of(const models::Mark& m) { return m.kind == "note" ? "批注" : "高亮"; }

// Unknown styles fall back to "marker", so the class attribute only ever holds a name that the
// stylesheet in render_notes defines.
std::string class_of(const models::Mark& m) {
  if (m.style == "underline" || m.style == "wavy") return m.style;
  return "marker";
}

// Lines split at line feeds, a carriage return before one dropped; a final line feed ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b"; empty text gives no lines. The views point into the caller's
  // text, which must outlive them.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string entry_name(const models::NotesArticle& a, const char* extension) {
  // The id at the end keeps two articles with the same feed, date and title from sharing one path
  // in the ZIP.
  std::string date = a.published_at ? exports::date_text(*a.published_at) : "undated";
  return fmt::format("{}/{}-{}-{}.{}", safe_name(a.feed_title), date, safe_name(a.title), a.id, extension);
}

}  // namespace

// An article id is accepted only together with "article", where it must be above zero. "all" or
// "starred" with an id is an error rather than a silently ignored argument.
Result<MarksScope> MarksScope::parse(std::string_view word, std::optional<int64_t> article_id) {
  if (word == "all" && !article_id) return MarksScope{Kind::All, 0};
  if (word == "starred" && !article_id) return MarksScope{Kind::Starred, 0};
  if (word == "article" && article_id && *article_id > 0) return MarksScope{Kind::Article, *article_id};
  return platform::unexpected(Error::invalid_mark("导出范围无效，支持 all/starred/article；单篇须指定 article_id"));
}

std::string markdown_text(std::string_view text) {
  std::string out;
  // HTML escaping runs first because Markdown passes raw HTML through; the backslashes are then
  // added to its result. "a*b" becomes "a\*b". Working byte by byte is fine for UTF-8, since bytes
  // of multi-byte characters never equal an ASCII character.
  for (char c : exports::html_escape(text)) {
    if (std::string_view("\\`*_{}[]()#!|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string safe_name(std::string_view text) {
  std::string name = exports::sanitize_filename(text);
  size_t first = name.find_first_not_of(" .");
  // A name with nothing left but spaces and dots would make an empty or a relative path segment,
  // so it is replaced whole.
  if (first == std::string::npos) return "untitled";
  size_t last = name.find_last_not_of(" .");
  return std::string(text::take_chars(name.substr(first, last - first + 1), 60));
}

std::string timestamp(int64_t seconds) {
  // The remainder of a negative number is negative in C++, so a day is added before the second
  // modulo. For -1 this gives 86399, shown as 23:59:59.
  int64_t in_day = ((seconds % 86400) + 86400) % 86400;
  return fmt::format("{} {:02}:{:02}:{:02} UTC", exports::date_text(seconds), in_day / 3600, in_day / 60 % 60,
                     in_day % 60);
}

std::string render_notes(const models::NotesArticle& a, const std::vector<models::Mark>& marks, bool html) {
  std::string date = a.published_at ? exports::date_text(*a.published_at) : "";
  std::string out;
  if (!html) {
    // Every front-matter value is a JSON string, so a line break in a title or link stays inside its line.
    out = fmt::format("---\ntitle: {}\nauthor: {}\nfeed: {}\ndate: {}\nlink: {}\n---\n\n# {}\n\n来源：{}\n\n",
                      json_string(a.title), json_string(a.author), json_string(a.feed_title), date, json_string(a.link),
                      markdown_text(a.title), markdown_text(a.feed_title));
    for (size_t i = 0; i < marks.size(); ++i) {
      const auto& m = marks[i];
      out += fmt::format("## {}. {}\n\n", i + 1, label_of(m));
      // Each line gets its own "> ", blank ones included, so a quote of several paragraphs stays
      // one block.
      for (auto line : lines_of(m.quote)) out += "> " + markdown_text(line) + "\n";
      if (!m.note.empty()) {
        std::string note;
        // Two spaces before the line feed make a Markdown hard break; a bare line feed would be
        // folded into the paragraph.
        for (char c : markdown_text(m.note)) note += c == '\n' ? std::string("  \n") : std::string(1, c);
        out += "\n批注：\n\n" + note + "\n";
      }
      out += fmt::format("\n颜色：{} · 笔型：{}  \n创建：{}  \n更新：{}\n\n", color_of(m), markdown_text(m.style),
                         timestamp(m.created_at), timestamp(m.updated_at));
    }
    return out;
  }
  using exports::html_escape;
  // An address that is not linkable leaves no anchor at all. The fragment is escaped here and
  // inserted as it is into the page below.
  std::string link =
      exports::linkable(a.link) ? fmt::format(" · <a href=\"{}\">原文</a>", html_escape(a.link)) : std::string();
  // Doubled braces are fmt's escape for literal ones in the CSS. {0} places the escaped title both
  // in the head and in the heading.
  out = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\"><title>{0} · 阅读笔记</title>\n"
      "<style>body{{max-width:68ch;margin:2rem auto;padding:0 1rem;font-family:system-ui,sans-serif;"
      "line-height:1.7}}.meta{{color:#666;font-size:.9rem}}blockquote,.note{{white-space:pre-wrap;"
      "overflow-wrap:anywhere}}blockquote{{margin:1rem 0;padding:.5rem 1rem;border-left:4px solid "
      "var(--mark-color)}}.marker{{background:var(--mark-color)}}.underline,.wavy{{text-decoration:underline;"
      "text-decoration-color:var(--mark-color)}}.wavy{{text-decoration-style:wavy}}</style></head><body>\n"
      "<h1>{0}</h1>\n<p class=\"meta\">{1} · {2} · {3}{4}</p>\n",
      html_escape(a.title), html_escape(a.feed_title), html_escape(a.author), date, link);
  for (size_t i = 0; i < marks.size(); ++i) {
    const auto& m = marks[i];
    out += fmt::format("<section><h2>{}. {}</h2>\n", i + 1, label_of(m));
    // Each mark sets its own --mark-color, which the shared style rules read for the border,
    // background or underline.
    out += fmt::format("<blockquote class=\"{}\" style=\"--mark-color:{}\">{}</blockquote>\n", class_of(m), color_of(m),
                       html_escape(m.quote));
    // The line feed after the label and those within the note are visible because .note is styled
    // pre-wrap.
    if (!m.note.empty()) out += "<p class=\"note\">批注：\n" + html_escape(m.note) + "</p>\n";
    out += fmt::format("<p class=\"meta\">颜色：{} · 笔型：{}<br>创建：{}<br>更新：{}</p></section>\n", color_of(m),
                       html_escape(m.style), timestamp(m.created_at), timestamp(m.updated_at));
  }
  return out + "</body></html>\n";
}

Result<MarksExport> prepare_marks_export(const store::Store& store, const MarksScope& scope,
                                         exports::ExportFormat format) {
  bool starred = scope.kind == MarksScope::Kind::Starred;
  std::optional<int64_t> article =
      scope.kind == MarksScope::Kind::Article ? std::optional<int64_t>(scope.article_id) : std::nullopt;
  QM_TRY(auto notes, store.notes_for_export(starred, article));
  auto& [articles, marks] = notes;
  // Stopping here also guarantees that articles.front() exists in the single-article branch.
  if (articles.empty()) return platform::unexpected(Error::not_found("所选范围没有已保存的高亮或批注"));
  bool html = format == exports::ExportFormat::Html;
  const char* extension = html ? "html" : "md";
  std::map<int64_t, std::vector<models::Mark>> by_article;
  // Marks are moved out, so the source list must not be read afterwards. Within an article they
  // keep the order in which the store returned them.
  for (auto& m : marks) by_article[m.article_id].push_back(std::move(m));

  MarksExport out;
  out.files = articles.size();
  for (const auto& [id, list] : by_article) out.marks += list.size();
  // One article is delivered as a bare document; the other scopes give a ZIP even when they match
  // just one article.
  if (scope.kind == MarksScope::Kind::Article) {
    out.filename = fmt::format("Quillmoor-notes-{}.{}", scope.article_id, extension);
    out.data = render_notes(articles.front(), by_article[articles.front().id], html);
    return out;
  }
  platform::zip::Writer zip;
  // The entry time has a lower bound, so a clock set before it cannot give a smaller value.
  platform::zip::WriteOptions options{true, std::max<int64_t>(now_ts(), 315532800), 0100644};
  // The first entry that fails abandons the whole archive, so no partial result is returned. An
  // article without marks would still get a document with its heading.
  for (const auto& a : articles)
    if (auto added = zip.add(entry_name(a, extension), render_notes(a, by_article[a.id], html), options); !added)
      return platform::unexpected(Error::zip(added.error()));
  auto bytes = zip.finish();
  if (!bytes) return platform::unexpected(Error::zip(bytes.error()));
  out.filename = fmt::format("Quillmoor-notes.{}.zip", extension);
  out.data = std::move(*bytes);
  return out;
}

Result<void> write_export(const std::string& path, std::string_view bytes) {
  if (auto written = platform::files::write_chosen_file(path, bytes, ".quillmoor-export-"); !written)
    return platform::unexpected(Error::io(written.error()));
  return {};
}

Result<MarksExportReport> export_marks(const store::Store& store, const MarksScope& scope, exports::ExportFormat format,
                                       const std::string& path) {
  // The target is checked against the store's folder before anything is read or rendered, so a
  // refused path costs no work and is never written.
  QM_CHECK(backup::check_target(store.path().parent_path(), path));
  QM_TRY(MarksExport prepared, prepare_marks_export(store, scope, format));
  QM_CHECK(write_export(path, prepared.data));
  return MarksExportReport{prepared.files, prepared.marks, path};
}

}  // namespace tidewell_core::marks_export
