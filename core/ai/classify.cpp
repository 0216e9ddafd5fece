// The classification run: one tag per unclassified article, chosen by the model from the user's labels.
#include "core/ai/prompt_text.hpp"
#include "core/ai/tasks.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::ai::tasks {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Answers from the cache when it can and asks the model otherwise; both ways end in the same write
// of the tag to the article.
Result<std::string> classify_one(const store::Store& store, const Provider& provider, const std::string& model,
                                 const std::vector<std::string>& labels, int64_t id) {
  QM_TRY(auto article, store.article_text(id));
  if (!article) return platform::unexpected(Error::not_found(std::to_string(id)));
  std::string key =
      cache_key("classify", model, article->title + "|" + article->content_text + "|" + join(labels, ","));
  QM_TRY(auto hit, store.ai_cache_get(key));
  std::string tag;
  // This tests for a stored entry, not for a non-empty tag: an article for which the model found
  // no label is not sent again.
  if (hit) {
    tag = *hit;
  } else {
    std::string system = "给文章从以下标签中选一个最合适的：" + join(labels, "、") +
                         "。以 JSON 输出且只输出 JSON：{\"tag\":\"<标签或空串>\"}";
    // Only the prompt is shortened to the limit of 2000; the key above was made from the whole
    // text. The request has no history and allows 100 tokens, enough for the short JSON answer.
    ChatRequest request{system, truncate_for_prompt(article->title + "\n\n" + article->content_text, 2000), {}, 100};
    QM_TRY(auto completion, provider.complete(request));
    const std::string& reply = completion.text;
    auto parsed = platform::json::parse(extract_json(reply));
    // A reply that does not parse is an error and is not cached. Valid JSON without a text "tag"
    // passes as an empty tag and is cached.
    if (!parsed) return platform::unexpected(Error::ai("分类结果不是合法 JSON: " + reply));
    if (parsed->is_object()) {
      auto found = parsed->find("tag");
      if (found != parsed->end() && found->is_string()) tag = std::string(text::trim(found->get<std::string>()));
    }
    // Cached before the article is tagged, so the answer is kept even if the write below fails.
    QM_CHECK(store.ai_cache_set(key, "classify", model, tag));
  }
  // The tag goes only to the article it was chosen for: one removed during the call may have left its id
  // to a newer article.
  QM_TRY(bool tagged, store.set_ai_tag(article->row, tag));
  if (!tagged) return platform::unexpected(Error::not_found(std::to_string(id)));
  return tag;
}

}  // namespace

// Works through the articles one by one. A failed article does not end the run, but an error from
// after_tag does, and the tags written by then stay.
Result<int64_t> classify_batch(const store::Store& store, const ClassifyRun& run, const std::atomic<bool>& cancel,
                               const std::function<void(uint64_t, uint64_t)>& progress,
                               const std::function<Result<void>(int64_t)>& after_tag, Clock clock) {
  if (run.labels.empty()) return platform::unexpected(Error::ai("分类标签不能为空"));
  QM_TRY(auto config, store.resolve_ai_for("classify"));
  if (!config) return platform::unexpected(Error::ai("尚未为「分类」分配模型，请到设置页 AI 区配置"));
  QM_TRY(auto provider, Provider::from_config(*config));
  QM_TRY(auto normal, config->normalized());
  QM_TRY(int64_t now, unix_seconds(clock));
  std::optional<int64_t> since;
  if (run.since_hours) since = window_start(now, *run.since_hours);
  QM_TRY(auto ids, store.unclassified_ids(run.feed_id, run.folder_id, since, run.limit.value_or(200)));
  uint64_t done = 0, total = ids.size();
  int64_t tagged = 0;
  std::optional<Error> first_failure;
  for (int64_t id : ids) {
    // Checked between articles only: the one in progress is completed, and a cancelled run returns
    // its count so far.
    if (cancel.load()) break;
    auto result = classify_one(store, provider, normal.model, run.labels, id);
    if (result) {
      // An empty tag counts as well, since the article was handled.
      ++tagged;
      if (after_tag) QM_CHECK(after_tag(id));
    } else if (!first_failure) {
      first_failure = result.error();
    }
    // Failed articles count as done too, so progress reaches the total when nothing cancels or
    // aborts the run.
    ++done;
    if (progress) progress(done, total);
  }
  // A dead provider must not look like a finished run.
  if (done > 0 && tagged == 0 && first_failure) return platform::unexpected(*first_failure);
  return tagged;
}

}  // namespace tidewell_core::ai::tasks
