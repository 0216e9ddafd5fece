#pragma once
// Feed icons: found once per feed and program run, stored as small data URIs so that they show offline.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/feed/fetcher.hpp"

namespace tidewell_core::feed {

inline constexpr size_t kIconLimit = 1u << 20;
inline constexpr size_t kIconInlineLimit = 32u << 10;

// The feeds whose icon was already looked for in this run.
class IconAttempts {
 public:
  // True the first time for a feed id.
  bool claim(int64_t feed_id) {
    std::lock_guard lock(mutex_);
    return tried_.insert(feed_id).second;
  }

 private:
  std::mutex mutex_;
  std::set<int64_t> tried_;
};

// Icon lookups waiting for a few workers of their own. A refresh hands its lookup over and reports at once, so a
// site that accepts connections and never answers holds neither the feed's outcome nor a refresh worker.
class IconQueue {
 public:
  // Starts one worker; empty: a task of the shared pool.
  using Runner = std::function<void(std::function<void()>)>;
  explicit IconQueue(Runner runner = {}, size_t workers = 4);
  // Runs `lookup` on a worker, in the order given; never waits and never throws. When no worker can start, the
  // lookup waits for the next push that starts one.
  void push(std::function<void()> lookup);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A data URI of an image recognised by its signature (ICO and SVG included; a PNG inside an ICO is taken out).
// Above 32 KiB the picture is scaled to a 64-pixel PNG; none when that fails or nothing is recognised.
std::optional<std::string> icon_data_uri(std::string_view bytes);

// The first usable icon among the declared one, the site page's icon link and /favicon.ico of the site (else
// of the feed's host); 10 s and 1 MiB each.
std::optional<std::string> find_feed_icon(const Fetcher& fetcher, const std::string& declared,
                                          const std::string& site_url, const std::string& feed_url);

}  // namespace tidewell_core::feed
