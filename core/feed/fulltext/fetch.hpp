#pragma once
// The full text of stored articles: one on demand, a refresh's new ones, and the start-up preload.
#include <cstdint>
#include <vector>

#include "core/feed/fetcher.hpp"
#include "core/models/models.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::feed::fulltext {

inline constexpr size_t kPageLimit = 10u << 20;

// Fetches the article's page and stores its main text as the body, answering the article as stored then. An
// article already flagged is answered as it is. Every failed attempt sets the flag too, unless
// `flag_failures` is false (the preload keeps an offline start harmless). Failures: Error::NotFound
// "文章不存在: {id}", Error::Fulltext "文章无原文链接" or "原页没有提取到正文，保留订阅源内容", or the fetch's
// own error.
Result<models::Article> fetch_fulltext(const store::Store& store, const Fetcher& fetcher, int64_t article_id,
                                       bool flag_failures = true);

// The full-text step of a refresh: the given articles, `parallel` at a time (fewer when no more
// threads are to be had). Failures are dropped.
void fetch_fulltext_many(const store::Store& store, const Fetcher& fetcher, const std::vector<int64_t>& ids,
                         int parallel = 4);

// The players that a refresh appended for enclosures, found at the end of a stored body.
std::vector<std::string> appended_players(std::string_view html);

}  // namespace tidewell_core::feed::fulltext
