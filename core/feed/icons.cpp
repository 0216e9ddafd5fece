/*
 * Turns a feed's icon into a data URI and runs such lookups in the background. find_feed_icon
 * tries addresses in order, fetches each through fetch_bytes and passes the body to icon_data_uri,
 * so an address that answers with something other than a usable image counts as a miss and the
 * next is tried. Misses travel as nullopt, with no reason attached. IconQueue takes lookups as
 * plain callables and knows nothing of icons; its State, guarded by one mutex, is shared between
 * the queue and its workers.
 */
#include "core/feed/icons.hpp"

#include <algorithm>
#include <deque>
#include <vector>

#include "core/feed/fulltext/extract.hpp"
#include "core/text/unicode.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/html/document.hpp"
#include "platform/image/image.hpp"
#include "platform/tasks/pool.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::feed {
namespace {

using platform::image::Format;

// Reads a little-endian number: the bytes 10 01 (hex) give 0x10 | 0x01 << 8 = 272. The cast
// through unsigned char keeps bytes from 0x80 up from sign-extending over the higher bits. `width`
// must not exceed 4, the size of the result.
uint32_t le(std::string_view b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// The PNG stored as the largest image of an ICO, when that image is one.
std::optional<std::string_view> png_inside_ico(std::string_view bytes) {
  size_t count = le(bytes, 4, 2);
  if (bytes.size() < 6 + 16 * count) return std::nullopt;
  std::optional<std::string_view> best;
  uint32_t best_area = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t entry = 6 + 16 * i;
    uint32_t w = le(bytes, entry, 1), h = le(bytes, entry + 1, 1);
    // A stored side of 0 means 256, so a 0 by 0 entry has area 65536 and beats a 48 by 48 one with
    // 2304.
    uint32_t area = (w ? w : 256) * (h ? h : 256);
    uint32_t size = le(bytes, entry + 8, 4), offset = le(bytes, entry + 12, 4);
    // Comparing with the space left after `offset` avoids the sum offset + size, which could wrap
    // in 32 bits. A skipped entry doesn't raise best_area, so a smaller intact image can still
    // win.
    if (offset > bytes.size() || size > bytes.size() - offset) continue;
    std::string_view image = bytes.substr(offset, size);
    if (area > best_area) {
      best_area = area;
      // A larger image that is not a PNG clears an earlier, smaller PNG; the caller then keeps the
      // whole ICO. On equal areas the first entry stays.
      best = platform::image::sniff(image) == Format::Png ? std::optional(image) : std::nullopt;
    }
  }
  return best;
}

const char* mime_of(Format format) {
  switch (format) {
    case Format::Jpeg:
      return "image/jpeg";
    case Format::Png:
      return "image/png";
    case Format::Gif:
      return "image/gif";
    case Format::Webp:
      return "image/webp";
    case Format::Avif:
      return "image/avif";
    case Format::Bmp:
      return "image/bmp";
    case Format::Ico:
      return "image/x-icon";
    case Format::Svg:
      return "image/svg+xml";
  }
  return "application/octet-stream";
}

std::string data_uri(const char* mime, std::string_view bytes) {
  return std::string("data:") + mime + ";base64," + platform::crypto::base64_encode(bytes);
}

std::optional<std::string> fetch_bytes(const Fetcher& fetcher, const std::string& url) {
  FetchLimits limits;
  limits.connect_timeout = std::chrono::milliseconds(10'000);
  limits.total_timeout = std::chrono::milliseconds(10'000);
  limits.max_body_bytes = kIconLimit;
  auto fetched = fetcher.get(url, {}, limits);
  if (!fetched || fetched->not_modified) return std::nullopt;
  return std::move(fetched->body);
}

// The page's first icon link, made absolute against the page address.
std::optional<std::string> page_icon_link(std::string_view page, const std::string& page_url) {
  auto doc = platform::html::Document::parse_page(page);
  std::optional<std::string> fallback;
  for (platform::html::NodeId id = 0; id < static_cast<platform::html::NodeId>(doc.size()); ++id) {
    if (!doc.is_element(id, "link")) continue;
    const std::string* rel = doc.attribute(id, "rel");
    const std::string* href = doc.attribute(id, "href");
    if (!rel || !href || text::trim(*href).empty()) continue;
    // The padding makes " icon " match a whole word: "shortcut icon" counts, "mask-icon" does not.
    std::string words = " " + text::lower(*rel) + " ";
    bool icon = words.find(" icon ") != std::string::npos;
    if (!icon && words.find("apple-touch-icon") == std::string::npos) continue;
    auto absolute = platform::url::join(page_url, text::trim(*href));
    if (!absolute) continue;
    if (icon) return absolute;
    // An apple-touch-icon is only remembered, since a later link with the plain word still goes
    // first.
    if (!fallback) fallback = absolute;
  }
  return fallback;
}

std::optional<std::string> favicon_of(const std::string& address) {
  auto url = platform::url::Url::parse(address);
  if (!url || !url->has_host() || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  return url->scheme() + "://" + url->host() + "/favicon.ico";
}

}  // namespace

struct IconQueue::State {
  Runner runner;
  size_t workers;
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
  size_t running = 0;

  // A worker takes lookups until none is left; the last one out lowers the count under the same lock that a
  // push checks, so no lookup is ever left without a worker.
  static void work(const std::shared_ptr<State>& state) {
    // The lock is dropped while a lookup runs, so pushes and other workers are not held up by it.
    std::unique_lock lock(state->mutex);
    while (!state->waiting.empty()) {
      auto lookup = std::move(state->waiting.front());
      state->waiting.pop_front();
      lock.unlock();
      lookup();
      lock.lock();
    }
    --state->running;
  }
};

IconQueue::IconQueue(Runner runner, size_t workers) : state_(std::make_shared<State>()) {
  state_->runner = runner ? std::move(runner) : Runner(platform::tasks::spawn);
  // With a cap of 0, push would return early each time and nothing would ever run.
  state_->workers = std::max<size_t>(workers, 1);
}

void IconQueue::push(std::function<void()> lookup) {
  {
    std::lock_guard lock(state_->mutex);
    state_->waiting.push_back(std::move(lookup));
    if (state_->running >= state_->workers) return;
    // Counted before the worker starts, so simultaneous pushes cannot exceed the cap.
    ++state_->running;
  }
  try {
    // Called without the lock, because a runner that works inline would lock the same mutex again.
    // The copied pointer keeps State alive if the queue goes first.
    state_->runner([state = state_] { State::work(state); });
  } catch (const std::exception&) {
    // No thread for a worker: the place is free again and the lookup waits for the next worker that starts. Icons
    // fail silently, and the refresh that handed this one over goes on.
    std::lock_guard lock(state_->mutex);
    --state_->running;
  }
}

std::optional<std::string> icon_data_uri(std::string_view bytes) {
  auto format = platform::image::sniff(bytes);
  if (!format) return std::nullopt;
  if (*format == Format::Ico) {
    if (auto png = png_inside_ico(bytes)) {
      // The format must change along with the bytes, as it picks the MIME type; the size limit
      // below then applies to the PNG alone.
      bytes = *png;
      format = Format::Png;
    }
  }
  if (bytes.size() <= kIconInlineLimit) return data_uri(mime_of(*format), bytes);
  auto image = platform::image::decode(bytes);
  if (!image) return std::nullopt;
  auto png = platform::image::encode_png(platform::image::fit(*image, 64));
  if (!png || png->size() > kIconInlineLimit) return std::nullopt;
  return data_uri("image/png", *png);
}

std::optional<std::string> find_feed_icon(const Fetcher& fetcher, const std::string& declared,
                                          const std::string& site_url, const std::string& feed_url) {
  auto try_icon = [&](const std::string& url) -> std::optional<std::string> {
    auto bytes = fetch_bytes(fetcher, url);
    return bytes ? icon_data_uri(*bytes) : std::nullopt;
  };
  if (!declared.empty())
    if (auto icon = try_icon(declared)) return icon;
  if (!site_url.empty()) {
    if (auto page = fetch_bytes(fetcher, site_url))
      if (auto link = page_icon_link(fulltext::decode_page(*page), site_url))
        if (auto icon = try_icon(*link)) return icon;
  }
  auto favicon = favicon_of(site_url.empty() ? feed_url : site_url);
  // Reached when the site address has no host or is not http(s).
  if (!favicon) favicon = favicon_of(feed_url);
  if (favicon)
    if (auto icon = try_icon(*favicon)) return icon;
  return std::nullopt;
}

}  // namespace tidewell_core::feed
