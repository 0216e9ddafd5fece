/*
 * Prepares a stored article for the reading pane: article_view cleans and rewrites the body,
 * view_json lays the result out for the page, and article_error words the failures.
 */
#include "app/commands/article_view.hpp"

#include "core/feed/media.hpp"
#include "core/feed/sanitize.hpp"

namespace tidewell_app_lib::commands {

platform::Expected<ArticleView, std::string> article_view(const tidewell_core::store::Store& store,
                                                          tidewell_core::models::Article article) {
  std::string body = tidewell_core::feed::sanitize_html(article.content_html, std::string_view(article.link));
  // A failed lookup is an error, but a feed that is simply not there is not: the article is then
  // shown without the media proxy.
  auto feed = store.get_feed(article.feed_id);
  if (!feed) return platform::unexpected(tidewell_core::to_err(feed.error()));
  // Works on the cleaned body, so sanitising has to come first.
  if (*feed && (*feed)->media_proxy) body = tidewell_core::feed::rewrite_media_urls(body);
  body = tidewell_core::feed::adapt_resource_html(body);
  return ArticleView{std::move(article), std::move(body)};
}

Json view_json(const ArticleView& view) {
  Json out = view.article;
  out["fulltext_fetched"] = view.article.fulltext_fetched;
  out["sanitized_html"] = view.sanitized_html;
  return out;
}

std::string article_error(const tidewell_core::Error& error) {
  if (error.kind() == tidewell_core::error::Kind::NotFound) return error.detail();
  return tidewell_core::to_err(error);
}

}  // namespace tidewell_app_lib::commands
