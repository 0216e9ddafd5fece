#pragma once
// The AI tasks: each resolves its provider first, then reads its input, answers from the cache when it can
// and stores only a fresh, non-empty reply.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ai/provider.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::ai::tasks {

struct Prepared {
  Provider provider;
  std::string model;  // as stored: the cache key uses it
};

Result<Prepared> prepare(const store::Store& store, const std::string& feature);
Result<Prepared> prepare_or(const store::Store& store, const std::string& feature, const std::string& fallback);

Result<std::string> summarize(const store::Store& store, int64_t article_id);
Result<std::string> translate(const store::Store& store, int64_t article_id, const std::string& lang);

Result<std::string> summarize_stream(const store::Store& store, int64_t article_id,
                                     const std::optional<std::string>& lang, const DeltaFn& on_delta);
Result<std::string> translate_stream(const store::Store& store, int64_t article_id, const std::string& lang,
                                     const DeltaFn& on_delta);
Result<std::string> interpret_stream(const store::Store& store, int64_t article_id,
                                     const std::optional<std::string>& lang, const DeltaFn& on_delta);
Result<std::string> chat_stream(const store::Store& store, int64_t article_id, const std::vector<ChatMessage>& history,
                                const std::string& question, const DeltaFn& on_delta);
// The wall clock that the digest and the classification read.
using Clock = std::chrono::system_clock::time_point (*)();
// Whole seconds since 1970 of the clock's time; a clock set before 1970 is the AI error "系统时间异常".
Result<int64_t> unix_seconds(Clock clock);

Result<std::string> unread_digest_stream(const store::Store& store, int64_t since_hours, std::optional<int64_t> feed_id,
                                         const DeltaFn& on_delta, Clock clock = std::chrono::system_clock::now);
Result<std::string> translate_selection_stream(const store::Store& store, const std::string& text,
                                               const std::string& lang, const DeltaFn& on_delta);

// now - hours x 3600, saturating at the 64-bit limits.
int64_t window_start(int64_t now, int64_t hours);

struct ClassifyRun {
  std::vector<std::string> labels;
  std::optional<int64_t> feed_id, folder_id, since_hours, limit;
};

// Tags unclassified articles one at a time. Answers the number of articles tagged; when articles were tried
// and every one failed, the first article's error.
Result<int64_t> classify_batch(const store::Store& store, const ClassifyRun& run, const std::atomic<bool>& cancel,
                               const std::function<void(uint64_t done, uint64_t total)>& progress,
                               const std::function<Result<void>(int64_t article_id)>& after_tag,
                               Clock clock = std::chrono::system_clock::now);

}  // namespace tidewell_core::ai::tasks
