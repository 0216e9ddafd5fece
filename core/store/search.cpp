// Article search: the trigram index for three characters or more, a substring scan below that, and titles.
#include <algorithm>
#include <unordered_map>

#include "core/store/rows.hpp"
#include "core/store/scope_sql.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

std::string like_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

namespace {

size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Byte offset of every character, plus the end.
std::vector<size_t> char_offsets(std::string_view s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); i += char_length(static_cast<unsigned char>(s[i]))) at.push_back(i);
  at.push_back(s.size());
  if (at.size() >= 2 && at[at.size() - 2] > s.size()) at.erase(at.end() - 2);
  return at;
}

bool is_space(std::string_view one_char) { return text::trim(one_char).empty(); }

// Words between runs of Unicode white space.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  auto at = char_offsets(s);
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    auto c = s.substr(at[i], at[i + 1] - at[i]);
    if (is_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Lower case character by character, remembering where each character starts in the folded text, so that match
// positions found there lead back to the original.
struct Folded {
  std::string text;
  std::vector<size_t> starts;  // folded offset of each original character, plus the end
};

Folded fold(std::string_view s, const std::vector<size_t>& at) {
  static thread_local std::unordered_map<std::string, std::string> memo;
  Folded f;
  f.text.reserve(s.size());
  f.starts.reserve(at.size());
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    f.starts.push_back(f.text.size());
    auto c = s.substr(at[i], at[i + 1] - at[i]);
    if (c.size() == 1) {
      char b = c[0];
      f.text += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
    } else {
      if (memo.size() > 4096) memo.clear();
      auto [it, added] = memo.try_emplace(std::string(c));
      if (added) it->second = text::lower(c);
      f.text += it->second;
    }
  }
  f.starts.push_back(f.text.size());
  return f;
}

constexpr size_t snippet_chars = 32;
constexpr size_t snippet_lead = 8;

// The article's own text in a snippet: "&", "<" and ">" are written as entities, so that the only markup a
// snippet holds is the marking of its matches, whatever the text itself says (an article about "<mark>").
void append_text(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
}

// A fragment around the first match with every match marked once. Overlapping matches are merged first, so no
// text is ever written twice (the index's own snippet repeats text where trigram matches overlap).
std::string make_snippet(std::string_view content, const std::vector<std::string>& words) {
  auto at = char_offsets(content);
  size_t n = at.size() - 1;
  Folded f = fold(content, at);
  std::vector<std::pair<size_t, size_t>> ranges;  // in characters
  for (const auto& word : words) {
    std::string needle = text::lower(word);
    if (needle.empty()) continue;
    for (size_t pos = f.text.find(needle); pos != std::string::npos; pos = f.text.find(needle, pos + 1)) {
      auto first = std::lower_bound(f.starts.begin(), f.starts.end(), pos);
      if (first == f.starts.end() || *first != pos) continue;  // inside a character
      auto last = std::lower_bound(f.starts.begin(), f.starts.end(), pos + needle.size());
      if (last == f.starts.end() || *last != pos + needle.size()) continue;
      ranges.emplace_back(first - f.starts.begin(), last - f.starts.begin());
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  size_t begin = 0;
  if (!merged.empty() && merged.front().first > snippet_lead) begin = merged.front().first - snippet_lead;
  size_t end = std::min(n, begin + snippet_chars);
  if (!merged.empty()) end = std::max(end, std::min(n, merged.front().second));
  auto piece = [&](size_t from, size_t to) { return content.substr(at[from], at[to] - at[from]); };
  std::string out;
  if (begin > 0) out += "…";
  size_t cursor = begin;
  for (const auto& [from, to] : merged) {
    if (to <= begin) continue;
    if (from >= end) break;
    size_t a = std::max(from, begin), b = std::min(to, end);
    append_text(out, piece(cursor, a));
    out += "<mark>";
    append_text(out, piece(a, b));
    out += "</mark>";
    cursor = b;
  }
  append_text(out, piece(cursor, end));
  if (end < n) out += "…";
  return out;
}

// The columns of a search hit, without its snippet; `content_text` stays for the snippet.
constexpr const char* hit_columns =
    "SELECT a.id, a.feed_id, f.title AS feed_title, a.title, a.author, a.published_at, a.read, a.starred, ";
constexpr const char* page_join = ") p JOIN articles a ON a.id = p.pid JOIN feeds f ON f.id = a.feed_id ";

const std::string& fts_sql() {
  // Short words beside a longer one make no trigram and would be ignored by the index; they are required by a
  // plain substring test of the hits instead.
  static const std::string sql =
      std::string(hit_columns) + "'' AS snippet, a.content_text, " + scope_sql::image_url +
      " FROM (SELECT a.id AS pid, bm25(articles_fts) AS score FROM articles_fts "
      "JOIN articles a ON a.id = articles_fts.rowid JOIN feeds f ON f.id = a.feed_id" +
      scope_sql::where +
      " AND articles_fts MATCH ?11 AND NOT EXISTS (SELECT 1 FROM json_each(?12) w WHERE "
      "a.title NOT LIKE '%' || w.value || '%' ESCAPE '\\' AND a.content_text NOT LIKE '%' || w.value || '%' "
      "ESCAPE '\\') ORDER BY score LIMIT ?13" +
      page_join + "ORDER BY p.score";
  return sql;
}

const std::string& substring_sql() {
  static const std::string sql = std::string(hit_columns) + "'' AS snippet, a.content_text, " + scope_sql::image_url +
                                 " FROM (SELECT a.id AS pid" + scope_sql::from + scope_sql::where +
                                 " AND (a.title LIKE ?11 ESCAPE '\\' OR a.content_text LIKE ?11 ESCAPE '\\')"
                                 " ORDER BY a.published_at IS NULL, a.published_at DESC, a.id DESC LIMIT ?12" +
                                 page_join + "ORDER BY a.published_at IS NULL, a.published_at DESC, a.id DESC";
  return sql;
}

const std::string& titles_sql() {
  static const std::string sql =
      std::string(
          "SELECT a.id, a.feed_id, f.title AS feed_title, a.title, a.author, a.published_at, a.read, "
          "a.starred, a.pinned, a.summary, ") +
      scope_sql::image_url + ", a.last_read_at FROM (SELECT a.id AS pid" + scope_sql::from + scope_sql::where +
      " AND a.title LIKE ?11 ESCAPE '\\'"
      " ORDER BY a.pinned DESC, a.published_at IS NULL, a.published_at DESC, a.id DESC LIMIT ?12" +
      page_join + "ORDER BY a.pinned DESC, a.published_at IS NULL, a.published_at DESC, a.id DESC";
  return sql;
}

}  // namespace

Result<std::vector<models::SearchHit>> Store::search_fts(const std::string& query, const models::ArticleScope& scope,
                                                         int64_t limit) const {
  // A NUL can match nothing that is stored, and the index reads it as a syntax error: it separates words.
  std::string cleaned = query;
  std::replace(cleaned.begin(), cleaned.end(), '\0', ' ');
  std::string trimmed(text::trim(cleaned));
  if (trimmed.empty()) return std::vector<models::SearchHit>();

  // One or two characters make no trigram: a substring scan finds them, and the snippet marks them as it marks
  // the index's matches.
  bool short_query = text::char_count(trimmed) <= 2;
  auto words = short_query ? std::vector<std::string>{trimmed} : split_words(trimmed);
  auto hits_of = [&](const std::string& sql, const auto&... bound) {
    return read<std::vector<models::SearchHit>>([&](Connection& c) -> SqlResult<std::vector<models::SearchHit>> {
      std::vector<models::SearchHit> hits;
      std::optional<platform::sql::Failure> failed;
      auto done = std::apply(
          [&](const auto&... a) {
            return c.query(
                sql,
                [&](Row& r) {
                  if (failed) return;
                  auto hit = models::read_row<models::SearchHit>(r);
                  if (!hit) {
                    failed = hit.error();
                    return;
                  }
                  hit->snippet = make_snippet(r.text_view(*r.index("content_text")), words);
                  hits.push_back(std::move(*hit));
                },
                a..., bound...);
          },
          scope_sql::args(scope));
      if (!done) return platform::unexpected(done.error());
      if (failed) return platform::unexpected(*failed);
      return hits;
    });
  };
  if (short_query) return hits_of(substring_sql(), "%" + like_escape(trimmed) + "%", limit);

  std::string match;
  platform::json::Json short_words = platform::json::Json::array();
  for (const auto& word : words) {
    if (text::char_count(word) < 3) {
      short_words.push_back(like_escape(word));
      continue;
    }
    std::string quoted = "\"";
    for (char c : word) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    if (!match.empty()) match += ' ';
    match += quoted;
  }
  // Only words under three characters: the trigram index matches none of them.
  if (match.empty()) return std::vector<models::SearchHit>();

  return hits_of(fts_sql(), match, platform::json::dump(short_words), limit);
}

Result<std::vector<models::ArticleListItem>> Store::search_titles(const std::string& query,
                                                                  const models::ArticleScope& scope,
                                                                  int64_t limit) const {
  std::string pattern = "%" + like_escape(query) + "%";
  return read<std::vector<models::ArticleListItem>>([&](Connection& c) {
    return std::apply(
        [&](const auto&... a) { return rows::all<models::ArticleListItem>(c, titles_sql(), a..., pattern, limit); },
        scope_sql::args(scope));
  });
}

}  // namespace tidewell_core::store
