#pragma once
// Articles exported as one ZIP of Markdown files with front matter, or of standalone HTML pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.hpp"
#include "core/models/models.hpp"

namespace tidewell_core::store {
class Store;
}

namespace tidewell_core::exports {

enum class ExportFormat { Markdown, Html };
Result<ExportFormat> parse_format(std::string_view word);

struct ExportReport {
  uint64_t files = 0;
  std::string path;
};

std::string sanitize_filename(std::string_view name);
// UTC calendar date, year-month-day.
std::string date_text(int64_t seconds);
std::string entry_name(const models::Article& article, bool html);
// A double-quoted value; backslashes, quotes and line breaks are escaped so that one value stays on one line.
std::string yaml_escape(std::string_view text);
std::string html_escape(std::string_view text);
// The link as the notes export would show it: only an absolute http or https address.
bool linkable(std::string_view link);
std::string render_article(const models::Article& article, bool html);

struct Scope {
  std::optional<int64_t> feed_id;
  bool starred = false;
};
// Writes the archive beside `path` and renames it over the target once complete. Refuses the live database and
// the books folder as a target.
Result<ExportReport> export_articles(const store::Store& store, const Scope& scope, ExportFormat format,
                                     const std::string& path);

}  // namespace tidewell_core::exports
