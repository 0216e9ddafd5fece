// The AI tables: profiles with their sealed keys, assignments, the result cache and per-article results.
#include <cmath>

#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
// Callbacks given to `read` and `write` speak in the SQL layer's result, while the methods around
// them return the store's own `Result`; the alias keeps the two apart.
template <class T>
using SqlResult = platform::sql::Result<T>;
using platform::json::Json;

// Text that does not parse, or parses to something other than an array, returns before the loop
// runs. One element that isn't a string drops those already collected: `["a", 1]` gives an empty
// list, not `a` alone.
std::vector<std::string> parse_models(const std::string& text) {
  auto parsed = platform::json::parse(text);
  std::vector<std::string> out;
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

namespace {

// The order matters: `row_to_profile` reads these columns by position, and both the listing and
// the insert's RETURNING clause use this text. A column added or moved here needs the same change
// there.
constexpr const char* kProfileColumns = "id, name, protocol, base_url, api_key, models, created_at";

// Fills `AiProfile` by position, so the columns must also follow the order of its fields. The key
// is copied as stored; `list_ai_profiles` and `add_ai_profile` put the clear text in its place
// afterwards. `key_unreadable` isn't listed and so keeps its default of false.
AiProfile row_to_profile(Row& r) {
  return {r.integer(0), r.text(1), r.text(2), r.text(3), r.text(4), parse_models(r.text(5)), r.integer(6)};
}

}  // namespace

// A key with no row is a success holding an empty optional, so a caller can tell a cache miss from
// a failed query.
Result<std::optional<std::string>> Store::ai_cache_get(const std::string& key) const {
  return read<std::optional<std::string>>([&](Connection& c) -> SqlResult<std::optional<std::string>> {
    std::optional<std::string> out;
    auto done = c.query(
        "SELECT result FROM ai_cache WHERE key = ?", [&](Row& r) { out = r.text(0); }, key);
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

// Writing a key that already exists replaces only `result`; `kind`, `model` and `created_at` stay
// as the first insert left them.
Result<void> Store::ai_cache_set(const std::string& key, const std::string& kind, const std::string& model,
                                 const std::string& result) const {
  return write<void>([&](Connection& c) -> SqlResult<void> {
    auto done = c.execute(
        "INSERT INTO ai_cache (key, kind, model, result, created_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET result = excluded.result",
        key, kind, model, result, now_ts());
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

// Works in two steps: the rows are read first with their keys as stored, then each key is unsealed
// in the returned copy. Listing can therefore also write, when it meets a key that is still in
// clear text.
Result<std::vector<AiProfile>> Store::list_ai_profiles() const {
  QM_TRY(auto rows, read<std::vector<AiProfile>>([&](Connection& c) -> SqlResult<std::vector<AiProfile>> {
           std::vector<AiProfile> out;
           auto done = c.query(std::string("SELECT ") + kProfileColumns + " FROM ai_profiles ORDER BY id",
                               [&](Row& r) { out.push_back(row_to_profile(r)); });
           if (!done) return platform::unexpected(done.error());
           return out;
         }));
  for (auto& profile : rows) {
    // Keeps the exact stored text, because `profile.api_key` is overwritten below and the update
    // needs the old value for its comparison.
    std::string stored = profile.api_key;
    auto plain = sealer().unseal(stored);
    // One key that cannot be opened hides no profile: it is listed without a key, so that it can be entered
    // again, and it is never handed on as if it were the key.
    if (!plain) {
      profile.api_key.clear();
      profile.key_unreadable = true;
      continue;
    }
    profile.api_key = *plain;
    // A clear key left by an older database is sealed the first time it is read.
    if (!stored.empty() && !platform::secrets::is_sealed(stored)) {
      // If sealing fails, the profile is still returned with its usable key and the row stays as
      // it was, so the next listing tries again.
      if (auto sealed = sealer().seal(stored)) {
        QM_CHECK(write<void>([&](Connection& c) -> SqlResult<void> {
          // Comparing `api_key` with the text read earlier makes this a conditional swap. If
          // another save has replaced the key since the read, no row matches and the newer key is
          // kept.
          auto done =
              c.execute("UPDATE ai_profiles SET api_key = ? WHERE id = ? AND api_key = ?", *sealed, profile.id, stored);
          if (!done) return platform::unexpected(done.error());
          return {};
        }));
      }
    }
  }
  return rows;
}

// Joins the feature's assignment to its profile and unseals the key. A feature without an
// assignment, or one whose profile row is gone, yields no joined row and so an empty optional
// rather than an error.
Result<std::optional<ai::AiConfig>> Store::resolve_ai_for(const std::string& feature) const {
  struct Found {
    int64_t id;
    ai::AiConfig config;
  };
  QM_TRY(auto found, read<std::optional<Found>>([&](Connection& c) -> SqlResult<std::optional<Found>> {
           std::optional<Found> out;
           auto done = c.query(
               "SELECT p.protocol, p.api_key, p.base_url, a.model, p.id FROM ai_assignments a JOIN ai_profiles p "
               "ON p.id = a.profile_id WHERE a.feature = ?",
               [&](Row& r) {
                 // The inner braces fill `AiConfig` by position: protocol, key, base URL, model.
                 // All four are text, so swapping two columns in the SELECT would still compile
                 // while sending the key where the URL belongs. The id comes last in the query but
                 // first in `Found`.
                 out = Found{r.integer(4), {r.text(0), r.text(1), r.text(2), r.text(3)}};
               },
               feature);
           if (!done) return platform::unexpected(done.error());
           return out;
         }));
  if (!found) return std::optional<ai::AiConfig>();
  auto plain = sealer().unseal(found->config.api_key);
  // An assigned profile with an unreadable key is an error, unlike a missing assignment, so the
  // caller can ask for the key again instead of treating the feature as switched off.
  if (!plain) return platform::unexpected(Error::ai(kUnreadableKey));
  found->config.api_key = *plain;
  return std::optional<ai::AiConfig>(found->config);
}

Result<AiProfile> Store::add_ai_profile(const std::string& name, const std::string& protocol,
                                        const std::string& base_url, const std::string& api_key) const {
  // Sealing comes before the insert, so a failure here leaves no row behind and the clear key is
  // never written in its place.
  auto sealed = sealer().seal(api_key);
  if (!sealed) return platform::unexpected(Error::ai("API key 无法加密保存: " + sealed.error()));
  QM_TRY(auto profile, write<AiProfile>([&](Connection& c) -> SqlResult<AiProfile> {
           AiProfile out;
           auto done = c.query(
               std::string("INSERT INTO ai_profiles (name, protocol, base_url, api_key, models, created_at) "
                           "VALUES (?, ?, ?, ?, '[]', ?) RETURNING ") +
                   kProfileColumns,
               [&](Row& r) { out = row_to_profile(r); }, name, protocol, base_url, *sealed, now_ts());
           if (!done) return platform::unexpected(done.error());
           return out;
         }));
  // RETURNING hands back the sealed text that was just stored. The caller gets the clear key it
  // passed in, the same form that `list_ai_profiles` returns.
  profile.api_key = api_key;
  return profile;
}

// An absent `api_key` leaves the stored key alone, while a present one replaces it, even when it
// is the empty string. The protocol is not among the columns that can be changed here.
Result<void> Store::update_ai_profile(int64_t id, const std::string& name, const std::string& base_url,
                                      const std::optional<std::string>& api_key) const {
  std::optional<std::string> sealed;
  if (api_key) {
    auto done = sealer().seal(*api_key);
    if (!done) return platform::unexpected(Error::ai("API key 无法加密保存: " + done.error()));
    sealed = std::move(*done);
  }
  // Two statements are used so that the key column is not touched at all without a new key. Either
  // one returns its count of changed rows.
  QM_TRY(auto changed, write<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
           if (!sealed)
             return c.execute("UPDATE ai_profiles SET name = ?, base_url = ? WHERE id = ?", name, base_url, id);
           return c.execute("UPDATE ai_profiles SET name = ?, base_url = ?, api_key = ? WHERE id = ?", name, base_url,
                            *sealed, id);
         }));
  // The statement matches on id alone, so a count of zero means that there is no such profile.
  if (changed == 0) return platform::unexpected(Error::not_found(std::to_string(id)));
  return {};
}

// Deleting an id that doesn't exist succeeds, as the row count is not looked at. Repeating a
// delete is therefore harmless.
Result<void> Store::delete_ai_profile(int64_t id) const {
  return write<void>([&](Connection& c) -> SqlResult<void> {
    auto done = c.execute("DELETE FROM ai_profiles WHERE id = ?", id);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

// Replaces the whole list for this id, written as the JSON array of strings that `parse_models`
// reads back. An empty vector is stored as `[]`, and an unknown id is an error.
Result<void> Store::set_profile_models(int64_t id, const std::vector<std::string>& models) const {
  std::string text = platform::json::dump(Json(models));
  QM_TRY(auto changed, write<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
           return c.execute("UPDATE ai_profiles SET models = ? WHERE id = ?", text, id);
         }));
  if (changed == 0) return platform::unexpected(Error::not_found(std::to_string(id)));
  return {};
}

// Stores a list only if the profile is still the one it was listed for. If the protocol or base
// URL has changed meanwhile, or the id now belongs to a row with another creation time, nothing
// matches and the result is false, not an error. Name and key are not compared, so changing those
// does not discard the list.
Result<bool> Store::set_listed_models(const AiProfile& listed_for, const std::vector<std::string>& models) const {
  std::string text = platform::json::dump(Json(models));
  QM_TRY(auto changed, write<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
           return c.execute(
               "UPDATE ai_profiles SET models = ? WHERE id = ? AND created_at = ? AND protocol = ? AND base_url = ?",
               text, listed_for.id, listed_for.created_at, listed_for.protocol, listed_for.base_url);
         }));
  return changed > 0;
}

// No order is requested, so callers must look an assignment up by its feature, as
// `speech_settings` does, and not by its position.
Result<std::vector<AiAssignment>> Store::list_ai_assignments() const {
  return read<std::vector<AiAssignment>>([&](Connection& c) -> SqlResult<std::vector<AiAssignment>> {
    std::vector<AiAssignment> out;
    auto done = c.query("SELECT feature, profile_id, model FROM ai_assignments", [&](Row& r) {
      out.push_back({r.text(0), r.integer(1), r.text(2)});
    });
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

// The checks run from cheap to costly: feature name, model, then the profile's existence in the
// database. Nothing is written unless all of them pass.
Result<void> Store::set_ai_assignment(const std::string& feature, int64_t profile_id, const std::string& model) const {
  // A new feature must be added here before it can be assigned, because any other name is refused.
  static const char* features[] = {"summarize", "translate", "interpret", "classify", "speech", "selection_translate"};
  bool known = false;
  for (const char* f : features) known = known || feature == f;
  if (!known) return platform::unexpected(Error::ai("未知功能: " + feature));
  if (text::trim(model).empty()) return platform::unexpected(Error::ai("模型 ID 必填"));
  QM_TRY(auto exists, read<bool>([&](Connection& c) -> SqlResult<bool> {
           // Two levels of result: the outer one says whether the query ran, the inner one whether
           // a row was found. Only the inner one decides `exists`.
           auto n = c.scalar("SELECT id FROM ai_profiles WHERE id = ?", profile_id);
           if (!n) return platform::unexpected(n.error());
           return n->has_value();
         }));
  if (!exists) return platform::unexpected(Error::not_found(std::to_string(profile_id)));
  // `feature` is the conflict key, so each feature has one assignment and setting it again
  // replaces both profile and model.
  return write<void>([&](Connection& c) -> SqlResult<void> {
    auto done = c.execute(
        "INSERT INTO ai_assignments (feature, profile_id, model) VALUES (?, ?, ?) ON CONFLICT(feature) DO UPDATE "
        "SET profile_id = excluded.profile_id, model = excluded.model",
        feature, profile_id, model);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

// Keeps one result per article, kind and language; a second run replaces the text and its time. It
// returns true when stored and false when the article is no longer the row that the work was done
// for.
Result<bool> Store::article_ai_upsert(const ArticleIdentity& article, const std::string& kind, const std::string& lang,
                                      const std::string& result) const {
  return write<bool>([&](Connection& c) -> SqlResult<bool> {
    auto same = is_same_row(c, article);
    // One return serves two cases: a failed check passes its error on, and a successful check that
    // says no passes on false. The check sits in the same callback as the write, so it is made
    // just before the row is stored.
    if (!same || !*same) return same;
    auto done = c.execute(
        "INSERT INTO article_ai_results (article_id, kind, lang, result, updated_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(article_id, kind, lang) DO UPDATE SET result = excluded.result, updated_at = excluded.updated_at",
        article.id, kind, lang, result, now_ts());
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

// Newest first by `updated_at`. As `article_ai_upsert` renews that time, a result that is produced
// again moves to the front.
Result<std::vector<ArticleAiResult>> Store::article_ai_list(int64_t article_id) const {
  return read<std::vector<ArticleAiResult>>([&](Connection& c) -> SqlResult<std::vector<ArticleAiResult>> {
    std::vector<ArticleAiResult> out;
    auto done = c.query(
        "SELECT kind, lang, result FROM article_ai_results WHERE article_id = ? ORDER BY updated_at DESC",
        [&](Row& r) {
          out.push_back({r.text(0), r.text(1), r.text(2)});
        },
        article_id);
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

// The identity is read in the same row as the text. A caller can work on the text for a while and
// then hand `row` to `article_ai_upsert` or `set_ai_tag`, which check it before they write.
Result<std::optional<ArticleText>> Store::article_text(int64_t article_id) const {
  return read<std::optional<ArticleText>>([&](Connection& c) -> SqlResult<std::optional<ArticleText>> {
    std::optional<ArticleText> out;
    auto done = c.query(
        "SELECT id, feed_id, guid, created_at, title, content_text FROM articles WHERE id = ?",
        [&](Row& r) {
          out = ArticleText{{r.integer(0), r.integer(1), r.text(2), r.integer(3)}, r.text(4), r.text(5)};
        },
        article_id);
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

// Returns title, summary and text in that order for at most 40 unread articles, latest first. An
// article published exactly at `since` is included; one without a publication date is left out,
// since NULL never passes the comparison.
Result<std::vector<std::array<std::string, 3>>> Store::unread_for_digest(int64_t since,
                                                                         std::optional<int64_t> feed_id) const {
  using Rows = std::vector<std::array<std::string, 3>>;
  return read<Rows>([&](Connection& c) -> SqlResult<Rows> {
    Rows out;
    auto done = c.query(
        "SELECT a.title, a.summary, a.content_text FROM articles a JOIN feeds f ON f.id = a.feed_id WHERE a.read = 0 "
        "AND a.published_at >= ?1 AND (?2 IS NULL OR a.feed_id = ?2) AND f.url NOT LIKE 'ebook://%' "
        "ORDER BY a.published_at DESC LIMIT 40",
        [&](Row& r) {
          // The summary may be NULL and then becomes an empty string, so the three slots are
          // always filled.
          out.push_back({r.text(0), r.opt_text(1).value_or(""), r.text(2)});
        },
        since, feed_id);
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

// Each absent filter binds NULL and so switches its own condition off; those that are given must
// all hold. Articles without a publication date are dropped only when `since` is set. Highest ids
// come first, so a small `limit` takes the most recently numbered rows.
Result<std::vector<int64_t>> Store::unclassified_ids(std::optional<int64_t> feed_id, std::optional<int64_t> folder_id,
                                                     std::optional<int64_t> since, int64_t limit) const {
  return read<std::vector<int64_t>>([&](Connection& c) -> SqlResult<std::vector<int64_t>> {
    std::vector<int64_t> out;
    auto done = c.query(
        "SELECT a.id FROM articles a JOIN feeds f ON f.id = a.feed_id WHERE a.ai_tag IS NULL AND f.url NOT LIKE "
        "'ebook://%' AND (?1 IS NULL OR a.feed_id = ?1) AND (?2 IS NULL OR f.folder_id = ?2) AND (?3 IS NULL OR "
        "a.published_at >= ?3) ORDER BY a.id DESC LIMIT ?4",
        [&](Row& r) { out.push_back(r.integer(0)); }, feed_id, folder_id, since, limit);
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

// Uses the same basic conditions as `unclassified_ids` but no filters or limit, so the two must be
// changed together or the total will stop matching the work that is handed out.
Result<int64_t> Store::count_unclassified() const {
  return read<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
    auto n = c.scalar(
        "SELECT COUNT(*) FROM articles a JOIN feeds f ON f.id = a.feed_id WHERE a.ai_tag IS NULL AND f.url NOT LIKE "
        "'ebook://%'");
    if (!n) return platform::unexpected(n.error());
    return n->value_or(0);
  });
}

// Any stored tag, even an empty string, makes `ai_tag` non-NULL and takes the article out of
// `unclassified_ids` and `count_unclassified`. False means that the row no longer matched and no
// tag was written.
Result<bool> Store::set_ai_tag(const ArticleIdentity& article, const std::string& tag) const {
  return write<bool>([&](Connection& c) -> SqlResult<bool> {
    auto same = is_same_row(c, article);
    if (!same || !*same) return same;
    auto done = c.execute("UPDATE articles SET ai_tag = ? WHERE id = ?", tag, article.id);
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

// Puts the settings together from two places: profile and model from the `speech` assignment,
// voice and speed from the `speech_options` setting. The assignment decides whether speech is set
// up at all; options alone give an empty optional.
Result<std::optional<ai::SpeechSettings>> Store::speech_settings() const {
  QM_TRY(auto assignments, list_ai_assignments());
  // Points into `assignments`, which must stay alive and unchanged while `speech` is in use.
  const AiAssignment* speech = nullptr;
  for (const auto& a : assignments)
    if (a.feature == "speech") speech = &a;
  if (!speech) return std::optional<ai::SpeechSettings>();
  // These defaults hold for whatever the options leave out. Stored options of `{"speed": 1.25}`
  // give the voice `alloy` at speed 1.25.
  ai::SpeechSettings out{speech->profile_id, speech->model, "alloy", 1.0};
  QM_TRY(auto options, get_setting("speech_options"));
  if (options) {
    auto parsed = platform::json::parse(*options);
    // Text that isn't JSON is reported as an error, while valid JSON of another shape, or a member
    // of the wrong type, just leaves the defaults in place.
    if (!parsed) return platform::unexpected(Error::json(parsed.error()));
    if (parsed->is_object()) {
      auto voice = parsed->find("voice");
      if (voice != parsed->end() && voice->is_string()) out.voice = voice->get<std::string>();
      auto speed = parsed->find("speed");
      if (speed != parsed->end() && speed->is_number()) out.speed = speed->get<double>();
    }
  }
  return std::optional<ai::SpeechSettings>(out);
}

// With no settings it switches speech off; otherwise it checks the values and the profile before
// it writes both places that `speech_settings` reads.
Result<void> Store::set_speech_settings(const std::optional<ai::SpeechSettings>& settings) const {
  if (!settings) {
    return write<void>([&](Connection& c) -> SqlResult<void> {
      // Only the assignment goes. The `speech_options` row stays, so a later `speech` assignment
      // made through `set_ai_assignment` picks up the old voice and speed.
      auto done = c.execute("DELETE FROM ai_assignments WHERE feature = 'speech'");
      if (!done) return platform::unexpected(done.error());
      return {};
    });
  }
  QM_CHECK(settings->validate());
  using Protocols = std::vector<std::pair<int64_t, std::string>>;
  QM_TRY(auto profiles, read<Protocols>([&](Connection& c) -> SqlResult<Protocols> {
           Protocols out;
           auto done = c.query("SELECT id, protocol FROM ai_profiles ORDER BY id",
                               [&](Row& r) { out.emplace_back(r.integer(0), r.text(1)); });
           if (!done) return platform::unexpected(done.error());
           return out;
         }));
  // Points into `profiles` and stays null when no id matches, which keeps an unknown profile apart
  // from one whose protocol can't do speech.
  const std::string* protocol = nullptr;
  for (const auto& [id, word] : profiles)
    if (id == settings->profile_id) protocol = &word;
  if (!protocol) return platform::unexpected(Error::not_found(std::to_string(settings->profile_id)));
  if (*protocol == "anthropic") return platform::unexpected(Error::ai("Anthropic 不支持语音协议"));
  // Model and voice are trimmed before storing, so surrounding spaces from an input field don't
  // become part of the names.
  std::string model(text::trim(settings->model));
  std::string options =
      platform::json::dump(Json{{"speed", settings->speed}, {"voice", std::string(text::trim(settings->voice))}});
  return write<void>([&](Connection& c) -> SqlResult<void> {
    auto done = c.execute(
        "INSERT INTO ai_assignments (feature, profile_id, model) VALUES ('speech', ?, ?) ON CONFLICT(feature) DO "
        "UPDATE SET profile_id = excluded.profile_id, model = excluded.model",
        settings->profile_id, model);
    if (!done) return platform::unexpected(done.error());
    // Reached only when the assignment was stored. Both statements are upserts, so the same code
    // serves the first save and later changes.
    done = c.execute(
        "INSERT INTO settings (key, value) VALUES ('speech_options', ?) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        options);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

}  // namespace tidewell_core::store
