#pragma once
// Highlights and notes exported as reading notes: one Markdown or HTML document per article, or for several
// articles a ZIP of them, one folder per feed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.hpp"
#include "core/export/export.hpp"
#include "core/models/models.hpp"

namespace tidewell_core::marks_export {

struct MarksScope {
  enum class Kind { All, Starred, Article } kind = Kind::All;
  int64_t article_id = 0;
  static Result<MarksScope> parse(std::string_view word, std::optional<int64_t> article_id);
};

struct MarksExport {
  std::string filename;
  std::string data;
  uint64_t files = 0;
  uint64_t marks = 0;
};

struct MarksExportReport {
  uint64_t files = 0;
  uint64_t marks = 0;
  std::string path;
};

Result<MarksExport> prepare_marks_export(const store::Store& store, const MarksScope& scope,
                                         exports::ExportFormat format);
// Writes beside `path` and renames over it once complete; refuses the live database and the books folder.
Result<MarksExportReport> export_marks(const store::Store& store, const MarksScope& scope, exports::ExportFormat format,
                                       const std::string& path);
Result<void> write_export(const std::string& path, std::string_view bytes);

std::string render_notes(const models::NotesArticle& article, const std::vector<models::Mark>& marks, bool html);
std::string markdown_text(std::string_view text);
std::string safe_name(std::string_view text);
// "1970-01-01 00:00:00 UTC".
std::string timestamp(int64_t seconds);

}  // namespace tidewell_core::marks_export
