/*
 * Exports the articles of a scope as a ZIP archive with one Markdown or HTML entry for each.
 * export_articles checks the target, loads the articles, names and renders every one, and writes
 * the finished archive in a single step at the end. The helpers split the escaping by destination:
 * file names, YAML values and HTML each have their own rules, so text must go through the one for
 * the place where it lands.
 */
#include "core/export/export.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "core/backup/backup.hpp"
#include "core/feed/sanitize.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "platform/files/files.hpp"
#include "platform/text/escape.hpp"
#include "platform/url/url.hpp"
#include "platform/zip/zip.hpp"

namespace tidewell_core::exports {

// The words are matched exactly, so "HTML" in capitals is refused.
Result<ExportFormat> parse_format(std::string_view word) {
  if (word == "md" || word == "markdown") return ExportFormat::Markdown;
  if (word == "html") return ExportFormat::Html;
  return platform::unexpected(Error::invalid_export_format(std::string(word)));
}

std::string sanitize_filename(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // In UTF-8 the control characters U+0080 to U+009F are 0xC2 and a second byte. Both bytes
    // become one underscore, which is why the index moves on; other bytes above 0x7F are copied,
    // keeping multibyte characters whole.
    bool c1 = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c1) {
      out += '_';
      ++i;
    } else if (c < 0x20 || c == 0x7F ||
               std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  return std::string(text::trim(out));
}

std::string date_text(int64_t seconds) {
  // Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
  int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  // Moves day 0 to 0000-03-01. Years then start in March, so a leap day falls at the end of its
  // year, and days group into 400-year eras of 146097 days. Second 0 gives day 719468, era 4, year
  // 1969, day of year 306, month index 10, and finally 1970-01-01.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted in the year that began the March before, so they need the
  // next year's number.
  if (m <= 2) ++y;
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string entry_name(const models::Article& a, bool html) {
  std::string feed = sanitize_filename(a.feed_title.empty() ? "feed" : a.feed_title);
  // Holds for an empty name as well as for "." and "..", which as a folder would mean the current
  // or the parent directory.
  if (feed.find_first_not_of('.') == std::string::npos) feed = "feed";
  std::string title = sanitize_filename(a.title.empty() ? "untitled" : a.title);
  // Only the title is cut, to 60 characters; the id after it stays whole and keeps articles with
  // the same feed, date and title apart.
  title = std::string(text::take_chars(title, 60));
  std::string date = a.published_at ? date_text(*a.published_at) : "undated";
  return fmt::format("{}/{}-{}-{}.{}", feed, date, title, a.id, html ? "html" : "md");
}

// A YAML double-quoted scalar kept on its line: the quote, the backslash and line breaks are escaped, every other
// byte (a tab too) is written as it is.
std::string yaml_escape(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n' || c == '\r')
      out += c == '\n' ? "\\n" : "\\r";
    else if (c == '"' || c == '\\')
      out += {'\\', c};
    else
      out += c;
  }
  return out + "\"";
}

// Attribute escaping is asked for because the result also goes inside the quotes of an href.
std::string html_escape(std::string_view text) { return platform::text::escape_markup(text, {.attribute = true}); }

// Only http and https addresses become anchors; a "javascript:" link is left out of the page.
bool linkable(std::string_view link) {
  auto url = platform::url::Url::parse(link);
  return url && (url->scheme() == "http" || url->scheme() == "https");
}

std::string render_article(const models::Article& a, bool html) {
  std::string date = a.published_at ? date_text(*a.published_at) : "";
  if (!html) {
    // A link with a line break would end the front matter line early; it is quoted like the other values.
    bool plain_link = a.link.find_first_of("\r\n") == std::string::npos;
    // The date needs no quoting: it is empty or made by date_text from digits and hyphens.
    return fmt::format("---\ntitle: {}\nauthor: {}\nfeed: {}\ndate: {}\nlink: {}\n---\n\n# {}\n\n{}\n",
                       yaml_escape(a.title), yaml_escape(a.author), yaml_escape(a.feed_title), date,
                       plain_link ? a.link : yaml_escape(a.link), a.title, a.content_text);
  }
  std::string link = linkable(a.link) ? fmt::format("<a href=\"{}\">原文</a>", html_escape(a.link)) : "";
  // The title is used twice, hence the numbered fields; doubled braces in the style rules are how
  // fmt writes a literal brace.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">\n<title>{0}</title>\n"
      "<style>body{{max-width:68ch;margin:2rem auto;padding:0 1rem;font-family:Georgia,serif;line-height:1.7}}"
      ".meta{{color:#666;font-size:.9rem}}</style></head><body>\n<h1>{0}</h1>\n"
      "<p class=\"meta\">{1} · {2} · {3} · {4}</p>\n<hr>\n{5}\n</body></html>\n",
      html_escape(a.title), html_escape(a.feed_title), html_escape(a.author), date, link,
      feed::sanitize_html(a.content_html, a.link));
}

Result<ExportReport> export_articles(const store::Store& store, const Scope& scope, ExportFormat format,
                                     const std::string& path) {
  // A refused target ends the export before any article is read.
  QM_CHECK(backup::check_target(store.path().parent_path(), path));
  QM_TRY(auto articles, store.articles_for_export(scope.feed_id, scope.starred));
  bool html = format == ExportFormat::Html;
  platform::zip::Writer zip;
  // 315532800 is 1980-01-01 in Unix seconds, the earliest date a ZIP entry's DOS time field can
  // hold, so a clock set earlier is raised to it.
  platform::zip::WriteOptions options{true, std::max<int64_t>(now_ts(), 315532800), 0100644};
  for (const auto& a : articles)
    if (auto added = zip.add(entry_name(a, html), render_article(a, html), options); !added)
      return platform::unexpected(Error::zip(added.error()));
  // The ZIP library writes no file for an archive without entries; an empty scope still gives a valid archive,
  // which is the end record alone.
  auto bytes = articles.empty()
                   ? platform::Expected<std::string, std::string>(std::string("PK\x05\x06") + std::string(18, '\0'))
                   : zip.finish();
  if (!bytes) return platform::unexpected(Error::zip(bytes.error()));
  // Nothing is written until all entries are added and the archive is finished, so a failure
  // before this line leaves the chosen path untouched.
  if (auto written = platform::files::write_chosen_file(path, *bytes, ".quillmoor-export-"); !written)
    return platform::unexpected(Error::io(written.error()));
  return ExportReport{articles.size(), path};
}

}  // namespace tidewell_core::exports
