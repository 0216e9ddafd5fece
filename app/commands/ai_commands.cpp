// The AI commands: profiles and assignments, the article tasks, classification and speech.
#include <algorithm>
#include <deque>
#include <map>
#include <stop_token>

#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/shell.hpp"
#include "core/ai/model_list.hpp"
#include "core/ai/speech.hpp"
#include "core/ai/tasks.hpp"
#include "core/text/unicode.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib {
namespace {

namespace ai = tidewell_core::ai;
namespace tasks = tidewell_core::ai::tasks;
using tidewell_core::Error;
using tidewell_core::Result;
using tidewell_core::store::AiProfile;
using Text = platform::Expected<std::string, std::string>;

// One earlier message of a chat, as the page sends it. The role is free text at this point;
// ai_chat_stream turns it into an ai::Role.
struct ChatMsg {
  std::string role, content;
};

// The profile as the page may see it. The API key itself is left out, and has_api_key says only
// whether one is there, so any field added to AiProfile stays hidden until it is named here.
Json public_profile(const AiProfile& p) {
  return {{"id", p.id},
          {"name", p.name},
          {"protocol", p.protocol},
          {"base_url", p.base_url},
          {"has_api_key", !p.api_key.empty()},
          {"models", p.models},
          {"created_at", p.created_at}};
}

std::string trimmed(const std::string& s) { return std::string(tidewell_core::text::trim(s)); }

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A profile whose key cannot be unsealed is listed and can be edited, but fails when it is used.
platform::Expected<void, std::string> usable(const AiProfile& p) {
  if (p.key_unreadable)
    return platform::unexpected(tidewell_core::to_err(Error::ai(tidewell_core::store::kUnreadableKey)));
  return {};
}

// Finds one profile by scanning the full list and returns a copy, so the caller does not depend on
// the list's lifetime. An unknown id and a failed read both come back as text ready for the page.
platform::Expected<AiProfile, std::string> profile(const AppState& app, int64_t id) {
  auto profiles = app.store.list_ai_profiles();
  if (!profiles) return platform::unexpected(tidewell_core::to_err(profiles.error()));
  for (auto& p : *profiles)
    if (p.id == id) return p;
  return platform::unexpected(std::string("找不到 AI 配置 / AI profile not found"));
}

// Runs a streaming task: its pieces as "delta", then exactly one "done" or "error".
void run_ai_stream(const Channel& channel, const std::function<Result<std::string>(const ai::DeltaFn&)>& task) {
  // The task runs inside this call, so the lambdas that commands pass in may capture their locals
  // by reference. Its returned text is not sent, and "done" carries none: the page builds the
  // answer from the deltas.
  auto result = task([&](std::string_view piece) {
    channel.send(Json{{"type", "delta"}, {"text", std::string(piece)}});
  });
  if (result)
    channel.send(Json{{"type", "done"}});
  else
    channel.send(Json{{"type", "error"}, {"message", tidewell_core::to_err(result.error())}});
}

// The reading library's rules run on each tagged article: a tag is one of the fields a rule matches.
Result<void> apply_rules_for_tagged(const tidewell_core::store::Store& store, int64_t article_id) {
  QM_CHECK(store.apply_rules_for_articles({article_id}));
  return {};
}

// `claimed`: the caller has already raised the running flag from clear. When the task cannot start, the run
// never happened: the flags are put back as the caller found them and the system's reason is the answer.
platform::Expected<void, std::string> spawn_classify(AppState& app, Shell& shell, tasks::ClassifyRun run,
                                                     bool claimed) {
  // The task outlives the command, so it takes its own copy of the store and shares ownership of
  // the two flags instead of referring to `app`. Only the shell is held by reference, and it must
  // therefore outlive every run.
  auto task = [store = app.store, cancel = app.classify_cancel, running = app.classify_running, &shell,
               run = std::move(run)] {
    auto result = tasks::classify_batch(
        store, run, *cancel,
        [&](uint64_t done, uint64_t total) {
          shell.emit("ai:classify-progress", Json{{"done", done}, {"total", total}});
        },
        [&](int64_t id) { return apply_rules_for_tagged(store, id); });
    // The flag goes down before the event goes out. A page that asks for another run as soon as it
    // hears "ai:classify-done" would otherwise find ai_classify_auto still answering false.
    running->exchange(false);
    shell.emit("ai:classify-done",
               result ? "done:" + std::to_string(*result) : "error:" + tidewell_core::to_err(result.error()));
  };
  // A cancel left over from earlier would stop the new run at once, so the flag is cleared before
  // the spawn. The old value is kept in case the run cannot start.
  bool cancelled = app.classify_cancel->exchange(false);
  // True only when another run had already raised the flag. With `claimed` the exchange also
  // returns true, but that was the caller's own raise, so `true && !true` gives false and a failed
  // start lowers the flag again.
  bool was_running = app.classify_running->exchange(true) && !claimed;
  try {
    // A failure to start arrives as an exception. It is caught here and turned into the error
    // text, so that both flags can be put back first.
    platform::tasks::spawn(std::move(task));
  } catch (const std::exception& e) {
    if (!was_running) app.classify_running->store(false);
    // A cancel asked for meanwhile stays asked for.
    if (cancelled) app.classify_cancel->store(true);
    return platform::unexpected(std::string(e.what()));
  }
  return {};
}

// The speech request table: running calls per session, and the sessions stopped lately.
struct SpeechRequests {
  // Guards both containers. They are checked and changed together, so one lock has to cover both.
  std::mutex mutex;
  // Each running call owns one stop source, shared with this table so that cancel_speech can reach
  // it from another thread.
  std::map<std::string, std::vector<std::shared_ptr<std::stop_source>>> pending;
  // Oldest first. It holds at most 64 sessions once cancel_speech returns, so it cannot grow for
  // the life of the process.
  std::deque<std::string> cancelled;
};
// The table is a function-local static: it is built on first use, C++ makes that construction
// thread-safe, and synthesize_speech and cancel_speech both get the same one.
SpeechRequests& speech_requests() {
  static SpeechRequests table;
  return table;
}
constexpr const char* kSpeechStopped = "朗读已停止";

// Turns a core result into the form commands answer with, the error already in display text. A
// void result has no value to move out, hence the compile-time branch.
template <class T>
platform::Expected<T, std::string> text_err(Result<T> r) {
  if (!r) return platform::unexpected(tidewell_core::to_err(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

// Asks the profile's provider which models it offers, stores the sorted list with the profile and
// returns it. All checks that need no network come first, so an unknown id, an unreadable key or
// an unknown protocol fails without a request.
platform::Expected<std::vector<std::string>, std::string> fetch_models(AppState& app, int64_t id) {
  auto profiles = app.store.list_ai_profiles();
  if (!profiles) return platform::unexpected(tidewell_core::to_err(profiles.error()));
  // Points into `profiles`, which must stay alive and unchanged until the end of the function,
  // because `p` is used again after the request.
  const AiProfile* p = nullptr;
  for (const auto& candidate : *profiles)
    if (candidate.id == id) p = &candidate;
  if (!p) return platform::unexpected("profile 不存在: " + std::to_string(id));
  if (auto ok = usable(*p); !ok) return platform::unexpected(ok.error());
  auto kind = ai::parse_provider_kind(p->protocol);
  if (!kind) return platform::unexpected("未知协议: " + p->protocol);
  std::string base = trimmed(p->base_url);
  base = base.empty() ? std::string(ai::default_base_url(*kind)) : without_trailing_slashes(base);
  std::string label(ai::provider_label(*kind));
  platform::http::Request request;
  if (*kind == ai::ProviderKind::OpenAiChat || *kind == ai::ProviderKind::OpenAiResponses) {
    request.url = ai::openai_endpoint(base, "models");
    // Without a key no Authorization header is sent at all, rather than a bare "Bearer ", so an
    // endpoint that needs no key can still be asked. The other two branches send their key header
    // even when it is empty.
    if (!p->api_key.empty()) request.headers.emplace_back("Authorization", "Bearer " + p->api_key);
  } else if (*kind == ai::ProviderKind::Anthropic) {
    request.url = base + "/v1/models";
    request.headers.emplace_back("x-api-key", p->api_key);
    request.headers.emplace_back("anthropic-version", "2023-06-01");
  } else {
    request.url = base + "/v1beta/models";
    request.headers.emplace_back("x-goog-api-key", p->api_key);
  }
  // One value for both limits: connecting may take up to 30 seconds, and so may the whole exchange
  // including the connection.
  request.total_timeout = request.connect_timeout = std::chrono::seconds(30);
  request.same_origin_redirects = true;  // the key goes with the request
  platform::http::Client client(ai::provider_client_options());
  auto reply = client.exchange(request);
  auto fail = [](const Error& e) { return platform::unexpected(tidewell_core::to_err(e)); };
  if (!reply) return fail(ai::exchange_error(label, reply.error(), p->api_key));
  // Only 200 to 299 goes on to the parser. A redirect that was not followed, such as a 302, is
  // therefore reported as a status error and not read as a model list.
  if (reply->status < 200 || reply->status > 299)
    return fail(ai::status_error(label, reply->status, reply->body, p->api_key));
  auto listed = ai::read_model_list(*kind, reply->body);
  if (!listed) return fail(ai::ai_error(label, listed.error()));
  std::vector<std::string> ids = std::move(*listed);
  // std::unique drops only equal neighbours, so the sort has to come first: {"b", "a", "b"}
  // becomes {"a", "b", "b"} and then {"a", "b"}.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto stored = app.store.set_listed_models(*p, ids);
  if (!stored) return fail(stored.error());
  // The profile was read before a request that can last 30 seconds, so it may be gone by now. A
  // false answer from the store is reported in the same words as an id that was not found at the
  // start.
  if (!*stored) return platform::unexpected("profile 不存在: " + std::to_string(id));
  return ids;
}

// Sends one short prompt. Any reply without an error counts as a working connection: the text is
// not compared with "ok" but returned for the page to show.
Text test_connection(const ai::AiConfig& config) {
  auto provider = ai::Provider::from_config(config);
  if (!provider) return platform::unexpected(tidewell_core::to_err(provider.error()));
  auto reply = provider->complete({"Reply with exactly: ok", "ping", {}, 8});
  if (!reply) return platform::unexpected(tidewell_core::to_err(reply.error()));
  return std::move(reply->text);
}

}  // namespace
}  // namespace tidewell_app_lib

// A specialisation has to stand in a namespace that encloses platform::json, so tidewell_app_lib
// is closed here and opened again below. It must also come before register_ai_commands, whose
// ai_chat_stream takes a list of ChatMsg.
template <>
struct platform::json::Decode<tidewell_app_lib::ChatMsg> {
  static Expected<tidewell_app_lib::ChatMsg, std::string> from(const Json& v) {
    if (!v.is_object()) return unexpected(invalid_type(v, "struct ChatMsg"));
    if (auto twice = repeated_key(v, {"role", "content"})) return unexpected("duplicate field `" + *twice + "`");
    // Tells a missing field from one of the wrong type. Once the loop is through, both values are
    // known to be strings, so the get calls below cannot throw.
    for (const char* key : {"role", "content"}) {
      if (!v.contains(key)) return unexpected(std::string("missing field `") + key + "`");
      if (!v[key].is_string()) return unexpected(invalid_type(v[key], "a string"));
    }
    return tidewell_app_lib::ChatMsg{v["role"].get<std::string>(), v["content"].get<std::string>()};
  }
};
// Reads the configuration that test_ai_connection is given. All four fields are required even when
// they have nothing to say: a provider without a key is sent with "api_key" as "", not with the
// field left out.
template <>
struct platform::json::Decode<tidewell_core::ai::AiConfig> {
  static Expected<tidewell_core::ai::AiConfig, std::string> from(const Json& v) {
    if (!v.is_object()) return unexpected(invalid_type(v, "struct AiConfig"));
    if (auto twice = repeated_key(v, {"provider", "api_key", "base_url", "model"}))
      return unexpected("duplicate field `" + *twice + "`");
    for (const char* key : {"provider", "api_key", "base_url", "model"}) {
      if (!v.contains(key)) return unexpected(std::string("missing field `") + key + "`");
      if (!v[key].is_string()) return unexpected(invalid_type(v[key], "a string"));
    }
    // The fields are filled by position and all four are strings, so a changed order in AiConfig
    // would still compile and would mix up key and address.
    return tidewell_core::ai::AiConfig{v["provider"].get<std::string>(), v["api_key"].get<std::string>(),
                                       v["base_url"].get<std::string>(), v["model"].get<std::string>()};
  }
};

namespace tidewell_app_lib {

// The quoted names stand in the same order as the lambda's own parameters, after any AppState,
// Shell or Channel. Keep the two in step when changing either: two parameters of one type can be
// swapped without a compile error.
void register_ai_commands(CommandTable& commands) {
  // Classification settings first: the interface reads them early.
  commands.add("get_classify_config", {}, [](AppState& app) -> platform::Expected<Json, std::string> {
    auto labels = app.store.classify_labels();
    if (!labels) return platform::unexpected(tidewell_core::to_err(labels.error()));
    auto on = app.store.classify_auto();
    if (!on) return platform::unexpected(tidewell_core::to_err(on.error()));
    return Json{{"labels", *labels}, {"auto", *on}};
  });
  commands.add("set_classify_labels", {"labels"}, [](AppState& app, std::vector<std::string> labels) {
    // Labels are trimmed and blank ones dropped, but repeats are passed on: {" News ", "", "News"}
    // reaches the store as {"News", "News"}.
    std::vector<std::string> kept;
    for (const auto& l : labels)
      if (auto t = trimmed(l); !t.empty()) kept.push_back(t);
    return text_err(app.store.set_classify_labels(kept));
  });
  commands.add("set_classify_auto", {"on"},
               [](AppState& app, bool on) { return text_err(app.store.set_setting("classify_auto", on ? "1" : "0")); });
  // Only raises the flag; the run has to notice it, so classification may go on for a while after
  // this returns. spawn_classify clears it for the next run.
  commands.add("ai_classify_cancel", {}, [](AppState& app) { app.classify_cancel->store(true); });
  commands.add("ai_classify_start", {"labels", "feedId", "folderId", "sinceHours", "limit"},
               [](AppState& app, Shell& shell, std::optional<std::vector<std::string>> labels,
                  std::optional<int64_t> feed_id, std::optional<int64_t> folder_id, std::optional<int64_t> since_hours,
                  std::optional<int64_t> limit) -> platform::Expected<void, std::string> {
                 std::vector<std::string> use;
                 // An empty list counts as no list: both fall back to the stored labels. Labels
                 // given in the call are used exactly as they come, without the trimming that
                 // set_classify_labels does.
                 if (labels && !labels->empty()) {
                   use = *labels;
                 } else {
                   auto stored = app.store.classify_labels();
                   if (!stored) return platform::unexpected(tidewell_core::to_err(stored.error()));
                   if (stored->empty()) return platform::unexpected(std::string("请先在设置里添加分类标签"));
                   use = *stored;
                 }
                 // False, because the running flag has not been touched here: spawn_classify
                 // raises it itself and remembers whether another run had it up.
                 return spawn_classify(app, shell, {use, feed_id, folder_id, since_hours, limit}, false);
               });
  // Nothing calls this by itself: no refresh, timer or start-up step starts a run.
  commands.add("ai_classify_auto", {}, [](AppState& app, Shell& shell) -> platform::Expected<bool, std::string> {
    auto fail = [](const Error& e) { return platform::unexpected(tidewell_core::to_err(e)); };
    // From here on, true means that a run was started. A switch that is off, no labels, no AI for
    // the task, nothing left to classify or a run under way all answer false; only real failures
    // are errors.
    auto on = app.store.classify_auto();
    if (!on) return fail(on.error());
    if (!*on) return false;
    auto labels = app.store.classify_labels();
    if (!labels) return fail(labels.error());
    if (labels->empty()) return false;
    auto config = app.store.resolve_ai_for("classify");
    if (!config) return fail(config.error());
    if (!*config) return false;
    auto count = app.store.count_unclassified();
    if (!count) return fail(count.error());
    if (*count == 0) return false;
    // Testing and raising the flag is one atomic step, so of two calls at the same moment only one
    // goes on. It comes after the other checks because, once raised, the flag must be lowered
    // again, which spawn_classify or its task does.
    if (app.classify_running->exchange(true)) return false;
    // The four empty values leave feed, folder, age and limit unset, so the run is given no filter
    // beyond the labels.
    if (auto started = spawn_classify(app, shell, {*labels, {}, {}, {}, {}}, true); !started)
      return platform::unexpected(started.error());
    return true;
  });

  commands.add("get_prompt", {"task"},
               [](AppState& app, std::string task) -> platform::Expected<std::optional<std::string>, std::string> {
                 if (task != "summary" && task != "translate" && task != "selection_translate")
                   return platform::unexpected("未知 prompt 任务: " + task);
                 return text_err(app.store.prompt_override(task));
               });
  commands.add("set_prompt", {"task", "value"},
               [](AppState& app, std::string task, std::string value) -> platform::Expected<void, std::string> {
                 // The task name becomes part of the settings key, as in "prompt_summary".
                 // Accepting only these three words keeps a caller from writing under a key of its
                 // own making. A new task must be added here and in get_prompt.
                 if (task != "summary" && task != "translate" && task != "selection_translate")
                   return platform::unexpected("未知 prompt 任务: " + task);
                 return text_err(app.store.set_setting("prompt_" + task, trimmed(value)));
               });

  commands.add("ai_summarize", {"articleId"},
               [](AppState& app, int64_t id) { return text_err(tasks::summarize(app.store, id)); });
  commands.add("ai_translate", {"articleId", "lang"}, [](AppState& app, int64_t id, std::string lang) {
    return text_err(tasks::translate(app.store, id, lang));
  });
  commands.add("ai_article_results", {"articleId"},
               [](AppState& app, int64_t id) { return text_err(app.store.article_ai_list(id)); });

  commands.add("ai_summarize_stream", {"articleId", "lang"},
               [](AppState& app, const Channel& channel, int64_t id, std::optional<std::string> lang) {
                 // The command itself answers nothing. A failure, such as an unknown article,
                 // reaches the page as an "error" message on the channel.
                 run_ai_stream(channel,
                               [&](const ai::DeltaFn& d) { return tasks::summarize_stream(app.store, id, lang, d); });
               });
  commands.add("ai_translate_stream", {"articleId", "lang"},
               [](AppState& app, const Channel& channel, int64_t id, std::string lang) {
                 run_ai_stream(channel,
                               [&](const ai::DeltaFn& d) { return tasks::translate_stream(app.store, id, lang, d); });
               });
  commands.add("ai_interpret_stream", {"articleId", "lang"},
               [](AppState& app, const Channel& channel, int64_t id, std::optional<std::string> lang) {
                 run_ai_stream(channel,
                               [&](const ai::DeltaFn& d) { return tasks::interpret_stream(app.store, id, lang, d); });
               });
  commands.add(
      "ai_chat_stream", {"articleId", "history", "question"},
      [](AppState& app, const Channel& channel, int64_t id, std::vector<ChatMsg> history, std::string question) {
        std::vector<ai::ChatMessage> turns;
        // Only the exact word "assistant" marks a reply of the model. Every other role, "system"
        // included, is passed on as the user's, so the page cannot add instructions of higher rank
        // through the history.
        for (const auto& m : history)
          turns.push_back({m.role == "assistant" ? ai::Role::Assistant : ai::Role::User, m.content});
        run_ai_stream(channel,
                      [&](const ai::DeltaFn& d) { return tasks::chat_stream(app.store, id, turns, question, d); });
      });
  commands.add("ai_unread_digest_stream", {"sinceHours", "feedId"},
               [](AppState& app, const Channel& channel, int64_t hours, std::optional<int64_t> feed_id) {
                 run_ai_stream(channel, [&](const ai::DeltaFn& d) {
                   return tasks::unread_digest_stream(app.store, hours, feed_id, d);
                 });
               });
  commands.add("ai_translate_selection_stream", {"text", "lang"},
               [](AppState& app, const Channel& channel, std::string text, std::string lang) {
                 run_ai_stream(channel, [&](const ai::DeltaFn& d) {
                   return tasks::translate_selection_stream(app.store, text, lang, d);
                 });
               });

  commands.add("list_ai_profiles", {}, [](AppState& app) -> platform::Expected<Json, std::string> {
    auto profiles = app.store.list_ai_profiles();
    if (!profiles) return platform::unexpected(tidewell_core::to_err(profiles.error()));
    Json out = Json::array();
    for (const auto& p : *profiles) out.push_back(public_profile(p));
    return out;
  });
  commands.add("add_ai_profile", {"name", "protocol", "baseUrl", "apiKey"},
               [](AppState& app, std::string name, std::string protocol, std::string base_url,
                  std::string api_key) -> platform::Expected<Json, std::string> {
                 // The protocol is parsed before anything is stored, and what is stored is
                 // stored_word of the parsed kind, not the caller's spelling.
                 auto kind = ai::parse_provider_kind(protocol);
                 if (!kind) return platform::unexpected(tidewell_core::to_err(Error::ai("未知协议: " + protocol)));
                 std::string base = trimmed(base_url);
                 base = base.empty() ? std::string(ai::default_base_url(*kind)) : without_trailing_slashes(base);
                 std::string shown = trimmed(name);
                 // A blank name falls back to the provider's label, so a new profile always has
                 // something to show in the list.
                 if (shown.empty()) shown = ai::provider_label(*kind);
                 auto added =
                     app.store.add_ai_profile(shown, std::string(ai::stored_word(*kind)), base, trimmed(api_key));
                 if (!added) return platform::unexpected(tidewell_core::to_err(added.error()));
                 return public_profile(*added);
               });
  commands.add("update_ai_profile", {"id", "name", "baseUrl", "apiKey", "clearApiKey"},
               [](AppState& app, int64_t id, std::string name, std::string base_url, std::string api_key,
                  std::optional<bool> clear) -> platform::Expected<void, std::string> {
                 auto current = profile(app, id);
                 if (!current) return platform::unexpected(current.error());
                 // No new key keeps the stored one; a key that cannot be read stays as it is stored.
                 std::optional<std::string> key;
                 // The order matters: clearing wins over a new key sent in the same call. An
                 // api_key of spaces counts as none and passes the present key again, while an
                 // unreadable one leaves `key` unset.
                 if (clear.value_or(false))
                   key = std::string();
                 else if (!trimmed(api_key).empty())
                   key = trimmed(api_key);
                 else if (!current->key_unreadable)
                   key = trimmed(current->api_key);
                 // Unlike add_ai_profile, nothing is filled in here: a blank name or address is
                 // passed to the store as an empty string. fetch_models puts in the provider's
                 // default when it meets an empty address.
                 return text_err(
                     app.store.update_ai_profile(id, trimmed(name), without_trailing_slashes(trimmed(base_url)), key));
               });
  commands.add("delete_ai_profile", {"id"},
               [](AppState& app, int64_t id) { return text_err(app.store.delete_ai_profile(id)); });
  commands.add("set_profile_models", {"id", "models"}, [](AppState& app, int64_t id, std::vector<std::string> models) {
    return text_err(app.store.set_profile_models(id, models));
  });
  commands.add("list_ai_assignments", {}, [](AppState& app) { return text_err(app.store.list_ai_assignments()); });
  commands.add("set_ai_assignment", {"feature", "profileId", "model"},
               [](AppState& app, std::string feature, int64_t profile_id, std::string model) {
                 return text_err(app.store.set_ai_assignment(feature, profile_id, model));
               });
  commands.add("fetch_ai_models", {"profileId"}, [](AppState& app, int64_t id) { return fetch_models(app, id); });
  // Takes the whole configuration from the call and neither reads nor writes the store, so
  // settings can be tried before they are saved.
  commands.add("test_ai_connection", {"config"}, [](ai::AiConfig config) { return test_connection(config); });
  commands.add("test_ai_profile", {"profileId", "model"}, [](AppState& app, int64_t id, std::string model) -> Text {
    auto p = profile(app, id);
    if (!p) return platform::unexpected(p.error());
    // Checked before the request, so an unreadable key is reported as such and not as a refusal by
    // the provider.
    if (auto ok = usable(*p); !ok) return platform::unexpected(ok.error());
    return test_connection({p->protocol, p->api_key, p->base_url, model});
  });

  commands.add("get_speech_settings", {}, [](AppState& app) { return text_err(app.store.speech_settings()); });
  commands.add("set_speech_settings", {"settings"}, [](AppState& app, std::optional<ai::SpeechSettings> settings) {
    return text_err(app.store.set_speech_settings(settings));
  });
  commands.add("synthesize_speech", {"text", "sessionId", "preview"},
               [](AppState& app, std::string text, std::string session,
                  std::optional<ai::SpeechSettings> preview) -> platform::Expected<Json, std::string> {
                 auto& table = speech_requests();
                 // Shared with the table because cancel_speech may erase the entry while
                 // synthesize still works with the token.
                 auto handle = std::make_shared<std::stop_source>();
                 {
                   // Looking for an earlier cancel and registering the handle happen under one
                   // lock. A cancel thus comes either before, and the session is refused here, or
                   // after, and finds the handle. With two separate locks it could fall between
                   // and be missed.
                   std::lock_guard lock(table.mutex);
                   if (std::find(table.cancelled.begin(), table.cancelled.end(), session) != table.cancelled.end())
                     return platform::unexpected(std::string(kSpeechStopped));
                   table.pending[session].push_back(handle);
                 }
                 // The lock is not held during synthesis. Otherwise cancel_speech would wait for
                 // the very call it is meant to stop.
                 auto audio = ai::speech::synthesize(app.store, text, preview, handle->get_token());
                 bool stopped = handle->stop_requested();
                 {
                   std::lock_guard lock(table.mutex);
                   // The entry may already be gone, since cancel_speech erases it. Only this
                   // call's handle is removed: other calls of the same session stay listed, and
                   // the last one out deletes the entry.
                   auto found = table.pending.find(session);
                   if (found != table.pending.end()) {
                     auto& list = found->second;
                     list.erase(std::remove(list.begin(), list.end(), handle), list.end());
                     if (list.empty()) table.pending.erase(found);
                   }
                 }
                 // Tested before the result, so a stopped call always answers with the same text,
                 // even if the audio was finished or the stop showed up as some other error.
                 if (stopped) return platform::unexpected(std::string(kSpeechStopped));
                 if (!audio) return platform::unexpected(audio.error());
                 Json out;
                 ai::speech::to_json(out, *audio);
                 return out;
               });
  commands.add_sync("cancel_speech", {"sessionId"}, [](std::string session) {
    auto& table = speech_requests();
    std::lock_guard lock(table.mutex);
    if (auto found = table.pending.find(session); found != table.pending.end()) {
      // This only asks the calls to stop and does not wait for them; each returns kSpeechStopped
      // from its own command.
      for (auto& h : found->second) h->request_stop();
      table.pending.erase(found);
    }
    // Remembering the session also refuses pieces of text that arrive after the stop, so a page
    // needs a new session id to speak again. A repeated cancel is not added twice, as it would
    // push out other sessions; the 65th entry drops the oldest.
    if (std::find(table.cancelled.begin(), table.cancelled.end(), session) == table.cancelled.end())
      table.cancelled.push_back(session);
    while (table.cancelled.size() > 64) table.cancelled.pop_front();
  });
}

}  // namespace tidewell_app_lib
