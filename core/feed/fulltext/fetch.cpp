#include "core/feed/fulltext/fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "core/feed/fulltext/extract.hpp"
#include "core/feed/sanitize.hpp"
#include "core/text/unicode.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_core::feed::fulltext {
namespace {

const char* const kNoLink = "文章无原文链接";
const char* const kNothing = "原页没有提取到正文，保留订阅源内容";

bool is_html(const std::optional<std::string>& content_type) {
  if (!content_type) return true;
  std::string type = text::lower(*content_type);
  return type.find("html") != std::string::npos;
}

// The page's article, or none when it holds too little: nothing, or under half the text that the feed gave.
std::optional<Extracted> page_article(const Fetched& page, const models::Article& article) {
  if (!is_html(page.content_type)) return std::nullopt;
  auto charset = charset_of(page.content_type);
  std::optional<std::string_view> charset_view;
  if (charset) charset_view = *charset;
  auto extracted = extract_article(decode_page(page.body, charset_view), page.final_url);
  if (!extracted) return std::nullopt;
  size_t length = text::char_count(text::trim(extracted->text));
  if (length == 0 || length * 2 < text::char_count(text::trim(article.content_text))) return std::nullopt;
  return extracted;
}

}  // namespace

std::vector<std::string> appended_players(std::string_view html) {
  std::vector<std::string> players;
  // Only the exact form a refresh writes counts: the opening, an escaped address that holds no quote, the
  // quote and the closing. Each search then ends at the next quote, so a body of openings that never close
  // costs its length once, and no two players overlap.
  for (std::string_view kind : {"audio", "video"}) {
    std::string open = fmt::format("<{} controls src=\"", kind), close = fmt::format("\"></{}>", kind);
    for (size_t at = html.find(open); at != std::string_view::npos; at = html.find(open, at + 1)) {
      size_t quote = html.find('"', at + open.size());
      if (quote == std::string_view::npos) break;
      if (html.compare(quote, close.size(), close) != 0) continue;
      players.emplace_back(html.substr(at, quote + close.size() - at));
    }
  }
  return players;
}

Result<models::Article> fetch_fulltext(const store::Store& store, const Fetcher& fetcher, int64_t article_id,
                                       bool flag_failures) {
  auto gone = [&] { return Error::not_found(fmt::format("文章不存在: {}", article_id)); };
  QM_TRY(auto found, store.get_article(article_id));
  if (!found) return platform::unexpected(gone());
  models::Article article = std::move(*found);
  if (article.fulltext_fetched) return article;
  // The page is stored only on the article it was fetched for: one removed meanwhile may have left its id
  // to a newer article, which must not get the old one's page.
  const store::ArticleIdentity row = store::identity_of(article);

  auto give_up = [&](Error error) -> Result<models::Article> {
    // A page that the quit cut short is tried again later.
    if (flag_failures && !platform::tasks::stopping().stop_requested()) (void)store.mark_fulltext_fetched(row);
    return platform::unexpected(std::move(error));
  };
  if (text::trim(article.link).empty()) return give_up(Error::fulltext(kNoLink));

  FetchLimits limits;
  limits.max_body_bytes = kPageLimit;
  auto page = fetcher.get(article.link, {}, limits);
  if (!page) return give_up(page.error());
  auto extracted = page_article(*page, article);
  if (!extracted) return give_up(Error::fulltext(kNothing));

  std::string html = std::move(extracted->html);
  for (const std::string& player : appended_players(article.content_html)) {
    std::string_view src(player);
    src.remove_prefix(src.find('"') + 1);
    src = src.substr(0, src.find('"'));
    if (html.find(src) == std::string::npos) html += sanitize_html(player);
  }
  std::string text = html_to_text(html);
  auto image = parse::extract_first_image(html, std::nullopt);
  QM_TRY(bool stored, store.store_fulltext(row, html, text, image));
  if (!stored) return platform::unexpected(gone());
  article.content_html = std::move(html);
  article.content_text = std::move(text);
  if (!article.image_url) article.image_url = image;
  article.fulltext_fetched = true;
  return article;
}

void fetch_fulltext_many(const store::Store& store, const Fetcher& fetcher, const std::vector<int64_t>& ids,
                         int parallel) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < ids.size() && !platform::tasks::stopping().stop_requested(); i = next++)
      (void)fetch_fulltext(store, fetcher, ids[i]);
  };
  size_t workers = std::min<size_t>(std::max(parallel, 1), ids.size());
  if (workers > 0) platform::tasks::share_out(workers, work);
}

}  // namespace tidewell_core::feed::fulltext
