#pragma once
// An article as the reading pane shows it: the stored row and the body prepared for display.
#include <string>

#include "app/commands/table.hpp"
#include "core/models/models.hpp"
#include "core/store/store.hpp"

namespace tidewell_app_lib::commands {

struct ArticleView {
  tidewell_core::models::Article article;
  std::string sanitized_html;
};

// The body cleaned against the article's link, sent through the media proxy when its feed asks for it, with
// the custom schemes' links in the form the web view loads. Prepared anew at every view.
platform::Expected<ArticleView, std::string> article_view(const tidewell_core::store::Store& store,
                                                          tidewell_core::models::Article article);

// The article's keys, fulltext_fetched, then sanitized_html.
Json view_json(const ArticleView& view);

// The answer to a call about one article that failed: a missing article in the words of opening it ("文章不存在:
// {id}"), any other failure in its display text.
std::string article_error(const tidewell_core::Error& error);

}  // namespace tidewell_app_lib::commands
