/*
 * Runs the AI jobs of an RSS reader on an article, a list of unread articles or a selection. An
 * article task resolves a provider for its feature, loads the text, builds a system prompt and,
 * except for chat, hands both to a cached runner that replays an earlier answer or asks the
 * provider. Fresh streamed article results are also written to the article's own record, while
 * chat and digest replies are not stored. Lasting state lives in the store; nothing is kept here
 * between calls.
 */
#include "core/ai/tasks.hpp"

#include <limits>

#include "core/ai/prompt_text.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::ai::tasks {

namespace {

// The text of a streamed reply: the tasks answer text and keep no token counts.
Result<std::string> streamed_text(const Provider& provider, const ChatRequest& request, const DeltaFn& on_delta) {
  QM_TRY(auto reply, provider.complete_stream(request, on_delta));
  return std::move(reply.text);
}

// Names no output language, because summary_prompt appends that line to this text and to a stored
// override alike.
constexpr const char* kSummaryPrompt =
    "你是 RSS 阅读器内置的摘要助手。输出 3-5 条要点，每条一句话，只输出要点本身，不要寒暄。";
// Both {lang} marks are filled in by translate_prompt. The [[SAME_LANGUAGE]] line is not
// interpreted here: it is streamed, cached and returned like a translation, so callers receive the
// marker itself.
constexpr const char* kTranslatePrompt =
    "你是翻译引擎。把正文翻译成{lang}，保留原有段落与小标题结构，只输出译文，不要解释。若正文已经是{lang}"
    "，不要翻译，只输出一行标记 "
    "[[SAME_LANGUAGE]]。";
constexpr const char* kInterpretPrompt =
    "你是一位犀利的阅读伙伴。对给定文章做深度解读：核心论点、论据结构、作者立场与潜在偏见、值得质疑的点、延伸阅读方向"
    "。";
// Ends with the heading of the article section, so chat_stream can append the article text
// directly.
constexpr const char* kChatPrompt =
    "你是 RSS 阅读器内置的阅读助手，围绕以下文章回答用户问题。用与文章相同的语言。\n\n===文章内容===\n";
constexpr const char* kDigestPrompt =
    "你是 RSS "
    "阅读器的摘要助手。下面是用户未读文章的标题与摘要。生成一份结构化简报：按主题归组，每组给出一两句要点；结尾给一段「"
    "建议优先阅读」（最多 3 "
    "篇，给标题）。用与文章相同的语言。";
constexpr const char* kSelectionPrompt =
    "请翻译选中句子，标出包含的语法，固定句式，以及选出你认为的关键词并简单解读，标记词性。\n排版要求：先输出译文（单独"
    "一节），再依次输出「语法」「固定句式」「关键词」小节。";
constexpr const char* kNoText = "模型没有输出文本（若是思考型模型，请更换模型或在 AI 设置调整分配）";

// The word goes into the "no model assigned" message of prepare. Features without a word of their
// own get a neutral one.
std::string shown_word(const std::string& feature) {
  if (feature == "summarize") return "摘要";
  if (feature == "translate") return "翻译";
  if (feature == "interpret") return "解读";
  if (feature == "classify") return "分类";
  return "该功能";
}

Result<Prepared> build(const AiConfig& config) {
  QM_TRY(auto provider, Provider::from_config(config));
  return Prepared{std::move(provider), config.model};
}

// Separates a failed read from an article that does not exist: the latter becomes a not-found
// error carrying the id as text.
Result<store::ArticleText> load_article(const store::Store& store, int64_t id) {
  QM_TRY(auto article, store.article_text(id));
  if (!article) return platform::unexpected(Error::not_found(std::to_string(id)));
  return *article;
}

Result<std::string> summary_prompt(const store::Store& store, const std::optional<std::string>& lang) {
  QM_TRY(auto custom, store.prompt_override("summary"));
  std::string prompt = custom ? *custom : kSummaryPrompt;
  // The language becomes part of the system prompt and so of the cache key: summaries of one
  // article in two languages are separate entries.
  if (lang)
    prompt += "\n输出语言：" + *lang + "（无论正文是何种语言，都用" + *lang + "输出）。";
  else
    prompt += "\n输出语言：与正文相同。";
  return prompt;
}

// An override is free to leave out {lang}; the prompt is then the same for each language, which is
// why the translate tasks also put the language into the cache key.
Result<std::string> translate_prompt(const store::Store& store, const std::string& lang) {
  QM_TRY(auto custom, store.prompt_override("translate"));
  return replace_all(custom ? *custom : kTranslatePrompt, "{lang}", lang);
}

// The shared road of the streamed article commands: cache, then a fresh reply that must hold text.
Result<std::string> cached_stream(const store::Store& store, const Prepared& p, const std::string& kind,
                                  const std::string& content, const ChatRequest& request, const DeltaFn& on_delta,
                                  const std::function<Result<bool>(const std::string&)>& keep) {
  std::string key = cache_key(kind, p.model, content);
  QM_TRY(auto hit, store.ai_cache_get(key));
  if (hit) {
    // A cached answer arrives as one single delta, so a reader that only listens to deltas still
    // gets the full text.
    on_delta(*hit);
    return *hit;
  }
  QM_TRY(std::string text, streamed_text(p.provider, request, on_delta));
  // Checked before anything is stored, so an empty reply cannot be replayed from the cache.
  if (text.empty()) return platform::unexpected(Error::ai(kNoText));
  // The cache is written before the article record: if keeping the result fails, the caller gets
  // that error, but a repeat of the request can be answered without the provider.
  QM_CHECK(store.ai_cache_set(key, kind, p.model, text));
  // The reply is kept only on the article it was made for: one removed during the stream may have left its id
  // to a newer article. The reader that asked has the text already.
  if (keep) {
    auto kept = keep(text);  // false: the article is gone, and so is the place for its result
    if (!kept) return platform::unexpected(kept.error());
  }
  return text;
}

// The one-shot counterpart of cached_stream. It builds the key the same way, so both can answer
// from each other's entries, but it writes nothing to the article record.
Result<std::string> cached_once(const store::Store& store, const Prepared& p, const std::string& kind,
                                const std::string& content, const ChatRequest& request) {
  std::string key = cache_key(kind, p.model, content);
  QM_TRY(auto hit, store.ai_cache_get(key));
  if (hit) return *hit;
  QM_TRY(auto reply, p.provider.complete(request));
  std::string text = std::move(reply.text);
  // An empty reply is a failure, never a result to replay later.
  if (text.empty()) return platform::unexpected(Error::ai(kNoText));
  QM_CHECK(store.ai_cache_set(key, kind, p.model, text));
  return text;
}

}  // namespace

Result<Prepared> prepare(const store::Store& store, const std::string& feature) {
  QM_TRY(auto config, store.resolve_ai_for(feature));
  if (!config)
    return platform::unexpected(Error::ai("尚未为「" + shown_word(feature) + "」分配模型，请到设置页 AI 区配置"));
  return build(*config);
}

// Only a feature with no configuration falls back; a failed lookup or an unusable configuration is
// reported as it is. When the fallback has none either, the message names the fallback: for
// "interpret" backed by "summarize" it speaks of 摘要.
Result<Prepared> prepare_or(const store::Store& store, const std::string& feature, const std::string& fallback) {
  QM_TRY(auto config, store.resolve_ai_for(feature));
  if (config) return build(*config);
  return prepare(store, fallback);
}

Result<std::string> summarize(const store::Store& store, int64_t article_id) {
  QM_TRY(auto p, prepare(store, "summarize"));
  QM_TRY(auto article, load_article(store, article_id));
  QM_TRY(auto system, summary_prompt(store, std::nullopt));
  ChatRequest request{system, truncate_for_prompt(article.content_text, 3000), {}, 1500};
  // The key takes the full article text although the request holds a shortened one, so an edit
  // beyond the cut also leads to a fresh summary. The system prompt in it does the same for a
  // changed override.
  return cached_once(store, p, "summary", system + "|" + article.content_text, request);
}

Result<std::string> translate(const store::Store& store, int64_t article_id, const std::string& lang) {
  QM_TRY(auto p, prepare(store, "translate"));
  QM_TRY(auto article, load_article(store, article_id));
  QM_TRY(auto system, translate_prompt(store, lang));
  ChatRequest request{system, truncate_for_prompt(article.content_text, 6000), {}, 4000};
  return cached_once(store, p, "translate", system + "|" + lang + "|" + article.content_text, request);
}

Result<std::string> summarize_stream(const store::Store& store, int64_t article_id,
                                     const std::optional<std::string>& lang, const DeltaFn& on_delta) {
  QM_TRY(auto p, prepare(store, "summarize"));
  QM_TRY(auto article, load_article(store, article_id));
  QM_TRY(auto system, summary_prompt(store, lang));
  ChatRequest request{system, truncate_for_prompt(article.content_text, 3000), {}, 1500};
  return cached_stream(store, p, "summary", system + "|" + article.content_text, request, on_delta,
                       [&](const std::string& text) {
                         // Without a requested language the record is filed under an empty
                         // language string. The lambda may capture by reference because
                         // cached_stream calls it before returning.
                         return store.article_ai_upsert(article.row, "summary", lang.value_or(""), text);
                       });
}

Result<std::string> translate_stream(const store::Store& store, int64_t article_id, const std::string& lang,
                                     const DeltaFn& on_delta) {
  QM_TRY(auto p, prepare(store, "translate"));
  QM_TRY(auto article, load_article(store, article_id));
  QM_TRY(auto system, translate_prompt(store, lang));
  ChatRequest request{system, truncate_for_prompt(article.content_text, 6000), {}, 4000};
  return cached_stream(
      store, p, "translate", system + "|" + lang + "|" + article.content_text, request, on_delta,
      [&](const std::string& text) { return store.article_ai_upsert(article.row, "translate", lang, text); });
}

Result<std::string> interpret_stream(const store::Store& store, int64_t article_id,
                                     const std::optional<std::string>& lang, const DeltaFn& on_delta) {
  QM_TRY(auto p, prepare_or(store, "interpret", "summarize"));
  QM_TRY(auto article, load_article(store, article_id));
  // The interpretation prompt has no stored override; only the language sentence varies, and
  // through it the cache key.
  std::string system =
      std::string(kInterpretPrompt) + (lang ? "用" + *lang + "输出（无论正文是何种语言）。" : "用与正文相同的语言。");
  ChatRequest request{system, truncate_for_prompt(article.content_text, 4000), {}, 3000};
  return cached_stream(store, p, "interpret", system + "|" + article.content_text, request, on_delta,
                       [&](const std::string& text) {
                         return store.article_ai_upsert(article.row, "interpret", lang.value_or(""), text);
                       });
}

// Has no cache and no check for an empty reply: the answer depends on the history and is passed on
// as it comes. It uses the model assigned to interpretation, or else the one for summaries.
Result<std::string> chat_stream(const store::Store& store, int64_t article_id, const std::vector<ChatMessage>& history,
                                const std::string& question, const DeltaFn& on_delta) {
  QM_TRY(auto p, prepare_or(store, "interpret", "summarize"));
  QM_TRY(auto article, load_article(store, article_id));
  // The article sits in the system prompt, so it accompanies every question while the history
  // holds only the conversation.
  ChatRequest request{kChatPrompt + truncate_for_prompt(article.content_text, 5000), question, history, 1200};
  return streamed_text(p.provider, request, on_delta);
}

int64_t window_start(int64_t now, int64_t hours) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
  int64_t span;
  // With now = 1000000 and 24 hours the span is 86400 and the start 913600. A product that does
  // not fit takes the limit on the side of the sign of hours.
  if (__builtin_mul_overflow(hours, int64_t(3600), &span)) span = hours > 0 ? max : min;
  int64_t start;
  // Subtracting a positive span can only overflow downwards and a negative one only upwards, so
  // the sign of the span picks the limit.
  if (__builtin_sub_overflow(now, span, &start)) start = span > 0 ? min : max;
  return start;
}

Result<int64_t> unix_seconds(Clock clock) {
  auto since = clock().time_since_epoch();
  // Tested before the conversion, which rounds toward zero: half a second before 1970 would
  // otherwise pass as 0.
  if (since.count() < 0) return platform::unexpected(Error::ai("系统时间异常"));
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

// The model is resolved before the articles are read, so a missing assignment is reported even
// when nothing is unread. The result is not cached.
Result<std::string> unread_digest_stream(const store::Store& store, int64_t since_hours, std::optional<int64_t> feed_id,
                                         const DeltaFn& on_delta, Clock clock) {
  QM_TRY(auto p, prepare(store, "summarize"));
  QM_TRY(int64_t now, unix_seconds(clock));
  QM_TRY(auto rows, store.unread_for_digest(window_start(now, since_hours), feed_id));
  // Nothing unread is a success with an empty text, reached without a request or a delta. An empty
  // reply further down is an error, which keeps the two cases apart.
  if (rows.empty()) return std::string();
  std::string joined;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& [title, summary, content] = rows[i];
    // An article without a summary is represented by the first 200 characters of its content.
    std::string snippet = summary.empty() ? std::string(text::take_chars(content, 200)) : summary;
    if (i) joined += "\n\n";
    // Numbering starts at 1 and a blank line parts the entries: "1. A", its snippet, a blank line,
    // "2. B".
    joined += std::to_string(i + 1) + ". " + title + "\n" + snippet;
  }
  ChatRequest request{kDigestPrompt, truncate_for_prompt(joined, 8000), {}, 4000};
  QM_TRY(std::string text, streamed_text(p.provider, request, on_delta));
  if (text.empty())
    return platform::unexpected(
        Error::ai("模型没有输出正文（思考型模型可能在 token "
                  "上限内只做了思考；已提高上限仍如此的话，请为「摘要」分配非思考型模型）"));
  return text;
}

Result<std::string> translate_selection_stream(const store::Store& store, const std::string& selected,
                                               const std::string& lang, const DeltaFn& on_delta) {
  QM_TRY(auto p, prepare_or(store, "selection_translate", "translate"));
  // Trimmed before the key is built, so selections that differ only in surrounding whitespace
  // share one cache entry.
  std::string trimmed(text::trim(selected));
  if (trimmed.empty()) return platform::unexpected(Error::ai("没有选中文字"));
  QM_TRY(auto custom, store.prompt_override("selection_translate"));
  std::string instruction = custom ? replace_all(*custom, "{lang}", lang) : kSelectionPrompt;
  // Added to both kinds of instruction, because the built-in one has no {lang} mark and would
  // otherwise not say which language is wanted.
  std::string system = instruction + "\n目标语言：" + lang + "。";
  std::string key = cache_key("seltrans", p.model, system + "|" + lang + "|" + trimmed);
  QM_TRY(auto hit, store.ai_cache_get(key));
  if (hit) {
    on_delta(*hit);
    return *hit;
  }
  ChatRequest request{system, truncate_for_prompt(trimmed, 1200), {}, 3000};
  QM_TRY(std::string text, streamed_text(p.provider, request, on_delta));
  if (text.empty())
    return platform::unexpected(
        Error::ai("模型没有输出文本（若是思考型模型，可能思考耗尽了 token 上限；请更换模型或在 AI 设置调整分配）"));
  QM_CHECK(store.ai_cache_set(key, "seltrans", p.model, text));
  return text;
}

}  // namespace tidewell_core::ai::tasks
