/*
 * Pairs plain record structs with `fields` tuples that name their members; the templates of
 * row.hpp walk such a tuple to fill a record from a result row and to write it as JSON. QM_F makes
 * the column name, the JSON key and the member name the same word, so renaming a member changes
 * all three. A record that wraps another flattens it, which gives one flat object. ArticleScope
 * and NewMark travel the other way, from JSON into the program, and have decoders instead of a
 * field list.
 */
#pragma once
// The records in which the store hands rows to the rest of the program and, through replies, to the page.
#include <cstdint>
#include <optional>
#include <string>

#include "core/models/row.hpp"

namespace tidewell_core::models {

// Only the optional members keep a database NULL apart from a value. In the plain ones NULL is
// read as an empty string, zero or false, so a feed with a NULL title arrives with the title "".
struct Feed {
  int64_t id = 0;
  std::string url, title, site_url;
  std::optional<std::string> etag, last_modified;
  int64_t refresh_interval = 0, fail_count = 0;
  bool muted = false;
  std::optional<int64_t> last_fetched_at;
  int64_t created_at = 0;
  std::optional<int64_t> folder_id;
  std::optional<std::string> icon;
  bool pinned = false;
  std::string parse_mode;
  std::optional<std::string> image_preview;
  bool media_proxy = false;
  int64_t sort_order = 0;
  bool favorite = false;
  std::optional<int64_t> account_id;
  bool is_system = false;
};

// The feed is flattened, so one result row has to carry Feed's columns and both counts side by
// side.
struct FeedWithUnread {
  Feed feed;
  int64_t unread_count = 0, total_count = 0;
};

// Flattened through two levels: the row holds Feed's columns, the two counts and the author, and
// the JSON has no nested "feed" object.
struct BookInfo {
  FeedWithUnread feed;
  std::string author;
};

// account_id stands first here and in the field list, and the field list decides the order in
// which keys are written.
struct Folder {
  std::optional<int64_t> account_id;
  int64_t id = 0;
  std::string name;
  int64_t created_at = 0;
  bool pinned = false;
  std::string kind;
};

// The wrapper and the folder share one set of column names and keys. A member added here under a
// name Folder already uses would read the same column and write the same key.
struct FolderWithUnread {
  Folder folder;
  int64_t unread_count = 0;
};

// A query read into this type must return each column of its field list under that name,
// feed_title included. An absent column fails the read instead of leaving the default.
struct Article {
  int64_t id = 0, feed_id = 0;
  std::string guid, link, title, author;
  std::optional<int64_t> published_at;
  std::string content_html, content_text, summary;
  bool read = false, starred = false;
  int64_t created_at = 0;
  std::string feed_title;
  std::optional<std::string> image_url;
  std::optional<int64_t> last_read_at;
  bool fulltext_fetched = false;
};

// Has no content_html or content_text, so a query for a list need not load the bodies. It adds
// pinned, which Article lacks.
struct ArticleListItem {
  int64_t id = 0, feed_id = 0;
  std::string feed_title, title, author;
  std::optional<int64_t> published_at;
  bool read = false, starred = false, pinned = false;
  std::string summary;
  std::optional<std::string> image_url;
  std::optional<int64_t> last_read_at;
};

// Carries a snippet where ArticleListItem has a summary, and has neither pinned nor last_read_at,
// so the two are not interchangeable for a reader of the JSON.
struct SearchHit {
  int64_t id = 0, feed_id = 0;
  std::string feed_title, title, author;
  std::optional<int64_t> published_at;
  bool read = false, starred = false;
  std::string snippet;
  std::optional<std::string> image_url;
};

// feed_id and expires_at may be NULL and are then written as JSON null; a NULL feed_title becomes
// an empty string.
struct Digest {
  int64_t id = 0;
  std::optional<int64_t> feed_id;
  std::string feed_title;
  int64_t range_hours = 0;
  std::string content;
  int64_t created_at = 0;
  std::optional<int64_t> expires_at;
  bool keep_forever = false;
};

// Each end of the range is a path together with an offset, and the two belong together. The
// members match NewMark's, plus the id and the two times.
struct Mark {
  int64_t id = 0, article_id = 0;
  std::string kind, color, style, note, start_path;
  int64_t start_offset = 0;
  std::string end_path;
  int64_t end_offset = 0;
  std::string quote;
  int64_t created_at = 0, updated_at = 0;
};

// An article as the notes export reads it.
struct NotesArticle {
  int64_t id = 0;
  std::string title, link, author, feed_title;
  std::optional<int64_t> published_at;
};

struct TagCount {
  std::string tag;
  int64_t count = 0;
};

// Which articles a list, search, count or mark-read covers. Books are outside unless feed_id names one.
struct ArticleScope {
  // A default scope has its optionals empty and its flags false. Decoding the JSON object {} gives
  // the same scope, since no key is required.
  std::optional<int64_t> account_id;
  bool local_only = false;
  std::optional<int64_t> feed_id, folder_id;
  std::optional<std::string> tag;
  bool unread = false, starred = false, recent = false;
  std::optional<int64_t> since;
  bool sort_asc = false;
};

// Has no id or times, so a caller cannot supply them. When note or quote is absent from the JSON
// it stays an empty string; the other keys must be present.
struct NewMark {
  int64_t article_id = 0;
  std::string kind, color, style, note, start_path;
  int64_t start_offset = 0;
  std::string end_path;
  int64_t end_offset = 0;
  std::string quote;
};

// QM_F(Feed, id) expands to field("id", &Feed::id). The macro is undefined after the last list, so
// it does not leak into files that include this one.
#define QM_F(type, name) field(#name, &type::name)

// A member left out of its list still compiles but is neither read nor written: it silently keeps
// its default. Add new members to the struct and to the list together.
template <>
inline constexpr auto fields<Feed> = std::tuple{QM_F(Feed, id),
                                                QM_F(Feed, url),
                                                QM_F(Feed, title),
                                                QM_F(Feed, site_url),
                                                QM_F(Feed, etag),
                                                QM_F(Feed, last_modified),
                                                QM_F(Feed, refresh_interval),
                                                QM_F(Feed, fail_count),
                                                QM_F(Feed, muted),
                                                QM_F(Feed, last_fetched_at),
                                                QM_F(Feed, created_at),
                                                QM_F(Feed, folder_id),
                                                QM_F(Feed, icon),
                                                QM_F(Feed, pinned),
                                                QM_F(Feed, parse_mode),
                                                QM_F(Feed, image_preview),
                                                QM_F(Feed, media_proxy),
                                                QM_F(Feed, sort_order),
                                                QM_F(Feed, favorite),
                                                QM_F(Feed, account_id),
                                                QM_F(Feed, is_system)};
// Feed's 21 keys come first and the counts follow, because the nested list is walked at the place
// where flatten stands.
template <>
inline constexpr auto fields<FeedWithUnread> =
    std::tuple{flatten(&FeedWithUnread::feed), QM_F(FeedWithUnread, unread_count), QM_F(FeedWithUnread, total_count)};
// The walk goes from BookInfo to FeedWithUnread to Feed, which makes 21 + 2 + 1 = 24 keys in one
// object.
template <>
inline constexpr auto fields<BookInfo> = std::tuple{flatten(&BookInfo::feed), QM_F(BookInfo, author)};
template <>
inline constexpr auto fields<Folder> = std::tuple{QM_F(Folder, account_id), QM_F(Folder, id),     QM_F(Folder, name),
                                                  QM_F(Folder, created_at), QM_F(Folder, pinned), QM_F(Folder, kind)};
// Folder's six keys are followed by unread_count.
template <>
inline constexpr auto fields<FolderWithUnread> =
    std::tuple{flatten(&FolderWithUnread::folder), QM_F(FolderWithUnread, unread_count)};
template <>
inline constexpr auto fields<Article> = std::tuple{QM_F(Article, id),
                                                   QM_F(Article, feed_id),
                                                   QM_F(Article, guid),
                                                   QM_F(Article, link),
                                                   QM_F(Article, title),
                                                   QM_F(Article, author),
                                                   QM_F(Article, published_at),
                                                   QM_F(Article, content_html),
                                                   QM_F(Article, content_text),
                                                   QM_F(Article, summary),
                                                   QM_F(Article, read),
                                                   QM_F(Article, starred),
                                                   QM_F(Article, created_at),
                                                   QM_F(Article, feed_title),
                                                   QM_F(Article, image_url),
                                                   QM_F(Article, last_read_at),
                                                   QM_F(Article, fulltext_fetched)};
template <>
inline constexpr auto fields<ArticleListItem> =
    std::tuple{QM_F(ArticleListItem, id),      QM_F(ArticleListItem, feed_id),   QM_F(ArticleListItem, feed_title),
               QM_F(ArticleListItem, title),   QM_F(ArticleListItem, author),    QM_F(ArticleListItem, published_at),
               QM_F(ArticleListItem, read),    QM_F(ArticleListItem, starred),   QM_F(ArticleListItem, pinned),
               QM_F(ArticleListItem, summary), QM_F(ArticleListItem, image_url), QM_F(ArticleListItem, last_read_at)};
template <>
inline constexpr auto fields<SearchHit> = std::tuple{
    QM_F(SearchHit, id),      QM_F(SearchHit, feed_id),      QM_F(SearchHit, feed_title), QM_F(SearchHit, title),
    QM_F(SearchHit, author),  QM_F(SearchHit, published_at), QM_F(SearchHit, read),       QM_F(SearchHit, starred),
    QM_F(SearchHit, snippet), QM_F(SearchHit, image_url)};
template <>
inline constexpr auto fields<Digest> =
    std::tuple{QM_F(Digest, id),      QM_F(Digest, feed_id),    QM_F(Digest, feed_title), QM_F(Digest, range_hours),
               QM_F(Digest, content), QM_F(Digest, created_at), QM_F(Digest, expires_at), QM_F(Digest, keep_forever)};
template <>
inline constexpr auto fields<Mark> = std::tuple{
    QM_F(Mark, id),    QM_F(Mark, article_id), QM_F(Mark, kind),         QM_F(Mark, color),    QM_F(Mark, style),
    QM_F(Mark, note),  QM_F(Mark, start_path), QM_F(Mark, start_offset), QM_F(Mark, end_path), QM_F(Mark, end_offset),
    QM_F(Mark, quote), QM_F(Mark, created_at), QM_F(Mark, updated_at)};
// Columns are looked up by name, so their order in the query does not matter and extra columns are
// ignored.
template <>
inline constexpr auto fields<NotesArticle> =
    std::tuple{QM_F(NotesArticle, id),     QM_F(NotesArticle, title),      QM_F(NotesArticle, link),
               QM_F(NotesArticle, author), QM_F(NotesArticle, feed_title), QM_F(NotesArticle, published_at)};
template <>
inline constexpr auto fields<TagCount> = std::tuple{QM_F(TagCount, tag), QM_F(TagCount, count)};

#undef QM_F

// The JSON form: keys in field order; `Article` leaves out fulltext_fetched (the article view writes it last).
template <class T>
requires(std::tuple_size_v<std::remove_cvref_t<decltype(fields<T>)>> > 0) void to_json(platform::json::Json& out,
                                                                                       const T& value) {
  // Replaces whatever out held, whereas write_fields adds to it. The constraint above limits this
  // overload to types with a non-empty field list; without it the template would also accept types
  // that have none.
  out = platform::json::Json::object();
  write_fields(out, value);
}

}  // namespace tidewell_core::models

namespace platform::json {
// Declared in the header so that code decoding this type picks the specialization; it has to be
// visible before the first use. The definition is in models.cpp.
template <>
struct Decode<tidewell_core::models::ArticleScope> {
  static Expected<tidewell_core::models::ArticleScope, std::string> from(const Json& v);
};
template <>
struct Decode<tidewell_core::models::NewMark> {
  static Expected<tidewell_core::models::NewMark, std::string> from(const Json& v);
};
}  // namespace platform::json
