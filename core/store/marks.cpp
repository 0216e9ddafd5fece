// Highlights and notes anchored in an article's text.
#include "core/store/rows.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;

namespace marks {

// Checks the kind, then the style, then the color, and reports the first that fails. The marks
// table has no CHECK constraints for these, so add_mark and update_mark both call this before
// writing.
Result<void> valid_mark(std::string_view kind, std::string_view style, std::string_view color) {
  if (kind != "note" && kind != "highlight")
    return platform::unexpected(Error::invalid_mark("未知标记类型: " + std::string(kind)));
  if (style != "marker" && style != "underline" && style != "wavy")
    return platform::unexpected(Error::invalid_mark("未知笔型: " + std::string(style)));
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // Allows '#' followed by 3, 6 or 8 hex digits: "#ffd54f" has size 7 and passes, "#ffd5" has size
  // 5 and does not. The empty test comes first because color[0] is read next.
  bool ok = !color.empty() && color[0] == '#' && (color.size() == 4 || color.size() == 7 || color.size() == 9);
  for (size_t i = 1; ok && i < color.size(); ++i) ok = hex(color[i]);
  if (!ok) return platform::unexpected(Error::invalid_mark("颜色格式非法"));
  return {};
}

}  // namespace marks

namespace {
// Counted in characters by take_chars. A longer note is cut to this length and stored, not
// refused.
constexpr size_t note_limit = 2000;
}

Result<models::Mark> Store::add_mark(const models::NewMark& m) const {
  QM_CHECK(marks::valid_mark(m.kind, m.style, m.color));
  // Without both paths the mark could not be placed in the article again. The offsets are stored
  // as they come.
  if (m.start_path.empty() || m.end_path.empty()) return platform::unexpected(Error::invalid_mark("标记锚点为空"));
  std::string note(text::take_chars(m.note, note_limit));
  // Taken once, so that created_at and updated_at are equal on a new mark.
  int64_t now = now_ts();
  return rows::first(write_one<std::vector<models::Mark>>([&](Connection& c) {
    return rows::all<models::Mark>(
        c,
        "INSERT INTO marks (article_id, kind, color, style, note, start_path, start_offset, end_path, end_offset, "
        "quote, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING *",
        m.article_id, m.kind, m.color, m.style, note, m.start_path, m.start_offset, m.end_path, m.end_offset, m.quote,
        now, now);
  }));
}

// Changes the looks and the note alone; the anchors, the quote and the kind stay as add_mark
// stored them.
Result<void> Store::update_mark(int64_t id, const std::string& color, const std::string& style,
                                const std::string& note) const {
  // The caller does not pass the kind, so it is read from the row for valid_mark. It stays empty
  // when no mark has this id, which becomes the not_found error.
  std::optional<std::string> kind;
  QM_CHECK(read<void>([&](Connection& c) {
    return c.query(
        "SELECT kind FROM marks WHERE id = ?", [&](platform::sql::Row& r) { kind = r.text(0); }, id);
  }));
  if (!kind) return platform::unexpected(Error::not_found("标记不存在"));
  QM_CHECK(marks::valid_mark(*kind, style, color));
  std::string cut(text::take_chars(note, note_limit));
  return rows::run(*this, "UPDATE marks SET color = ?, style = ?, note = ?, updated_at = ? WHERE id = ?", color, style,
                   cut, now_ts(), id);
}

Result<void> Store::delete_mark(int64_t id) const { return rows::run(*this, "DELETE FROM marks WHERE id = ?", id); }

Result<std::vector<models::Mark>> Store::list_marks(int64_t article_id) const {
  return read<std::vector<models::Mark>>([&](Connection& c) {
    // In the order the marks were made; the id decides between marks with the same created_at.
    return rows::all<models::Mark>(c, "SELECT * FROM marks WHERE article_id = ? ORDER BY created_at, id", article_id);
  });
}

}  // namespace tidewell_core::store
