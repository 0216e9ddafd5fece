#include "core/store/repairs.hpp"

#include "core/ai/provider_kind.hpp"
#include "core/feed/sanitize.hpp"
#include "core/text/unicode.hpp"
#include "platform/json/json.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::store {
namespace {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

struct LegacyDefaults {
  const char* name;
  const char* protocol;
  const char* base_url;
  const char* model;
};

LegacyDefaults defaults_for(ai::ProviderKind kind) {
  switch (kind) {
    case ai::ProviderKind::OpenAiChat:
      return {"OpenAI Chat", "openai-chat", "https://api.openai.com/v1", "gpt-5-mini"};
    case ai::ProviderKind::OpenAiResponses:
      return {"OpenAI Responses", "openai-responses", "https://api.openai.com/v1", "gpt-5-mini"};
    case ai::ProviderKind::Anthropic:
      return {"Anthropic", "anthropic", "https://api.anthropic.com", "claude-haiku-4-5"};
    case ai::ProviderKind::Gemini:
      return {"Gemini", "gemini", "https://generativelanguage.googleapis.com", "gemini-2.5-flash"};
  }
  return {"", "", "", ""};
}

// The host whose stored full texts an earlier extractor damaged.
constexpr std::string_view repaired_host = "news.invalid";

}  // namespace

// Turns the single AI connection of older versions into a profile with its assignments. Once any profile
// exists there is nothing to do, whatever legacy keys remain. The profile, its assignments and the removal of
// the legacy provider and key are one transaction: the key never stays behind in clear beside its sealed copy,
// and a profile the user deletes later is not made again from the old settings. A key that cannot be sealed
// now stops the start, as every failed repair does; nothing is written and the next start tries again.
Result<void> migrate_legacy_ai(Store& store) {
  QM_TRY(auto profiles, store.read<int64_t>([](Connection& c) -> SqlResult<int64_t> {
    auto n = c.scalar("SELECT count(*) FROM ai_profiles");
    if (!n) return platform::unexpected(n.error());
    return n->value_or(0);
  }));
  if (profiles > 0) return {};
  QM_TRY(auto provider, store.get_setting("ai_provider"));
  if (!provider) return {};
  auto kind = ai::parse_provider_kind(*provider);
  if (!kind) return {};
  LegacyDefaults d = defaults_for(*kind);
  QM_TRY(auto base, store.get_setting("ai_base_url"));
  QM_TRY(auto model_setting, store.get_setting("ai_model"));
  QM_TRY(auto key, store.get_setting("ai_api_key"));
  std::string base_url = base && !text::trim(*base).empty() ? *base : d.base_url;
  std::string model = model_setting && !text::trim(*model_setting).empty() ? *model_setting : d.model;
  std::string models = platform::json::dump(platform::json::Json::array({model}));
  auto sealed = store.sealer().seal(key.value_or(""));
  if (!sealed) return platform::unexpected(Error::ai("API key 无法加密保存: " + sealed.error()));
  int64_t now = now_ts();
  return store.write<void>([&](Connection& c) -> SqlResult<void> {
    // Another instance starting at the same time may have made the profile meanwhile.
    auto made = c.scalar("SELECT count(*) FROM ai_profiles");
    if (!made) return platform::unexpected(made.error());
    if (made->value_or(0) > 0) return {};
    auto inserted = c.execute(
        "INSERT INTO ai_profiles (name, protocol, base_url, api_key, models, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        d.name, d.protocol, base_url, *sealed, models, now);
    if (!inserted) return platform::unexpected(inserted.error());
    int64_t id = c.last_insert_rowid();
    for (const char* feature : {"summarize", "translate", "selection_translate", "interpret", "classify", "speech"}) {
      if (std::string_view(feature) == "speech") continue;  // the legacy connection never spoke
      auto assigned =
          c.execute("INSERT INTO ai_assignments (feature, profile_id, model) VALUES (?, ?, ?)", feature, id, model);
      if (!assigned) return platform::unexpected(assigned.error());
    }
    auto forgotten = c.execute("DELETE FROM settings WHERE key IN ('ai_api_key', 'ai_provider')");
    if (!forgotten) return platform::unexpected(forgotten.error());
    return {};
  });
}

Result<void> backfill_article_images(Store& store) {
  QM_TRY(auto marker, store.get_setting("image_backfill_v1"));
  if (marker) return {};
  struct Candidate {
    int64_t id;
    std::string link, html;
  };
  // The candidates are read in pieces by id, each at most kPieceRows rows and, past its first row, kPieceBytes
  // of bodies: a library of long bodies is never held in memory at once.
  constexpr int64_t kPieceRows = 64;
  constexpr size_t kPieceBytes = 4u << 20;
  int64_t after = 0;
  while (true) {
    QM_TRY(auto piece, store.read<std::vector<Candidate>>([&](Connection& c) -> SqlResult<std::vector<Candidate>> {
      std::vector<Candidate> out;
      size_t bytes = 0;
      auto done = c.query(
          "SELECT id, link, content_html FROM articles WHERE image_url IS NULL AND content_html LIKE ? AND id > ? "
          "ORDER BY id LIMIT ?",
          [&](Row& r) {
            if (!out.empty() && bytes >= kPieceBytes) return;  // the rest come in the next piece
            out.push_back({r.integer(0), r.text(1), r.text(2)});
            bytes += out.back().html.size();
          },
          "%<img%", after, kPieceRows);
      if (!done) return platform::unexpected(done.error());
      return out;
    }));
    if (piece.empty()) break;
    after = piece.back().id;
    std::vector<std::pair<int64_t, std::string>> found;
    for (const auto& row : piece) {
      auto base = platform::url::Url::parse(row.link);
      auto image = feed::parse::extract_first_image(
          row.html, base ? std::optional<std::string_view>(base->href()) : std::nullopt);
      if (image) found.emplace_back(row.id, std::move(*image));
    }
    piece.clear();
    if (found.empty()) continue;
    QM_CHECK(store.write<void>([&](Connection& c) -> SqlResult<void> {
      for (const auto& [id, image] : found)
        if (auto done = c.execute("UPDATE articles SET image_url = ? WHERE id = ?", image, id); !done)
          return platform::unexpected(done.error());
      return {};
    }));
  }
  return store.set_setting("image_backfill_v1", "done");
}

Result<void> repair_fulltext_cache(Store& store) {
  QM_TRY(auto marker, store.get_setting("fulltext_repair_v2"));
  if (marker) return {};
  return store.write<void>([](Connection& c) -> SqlResult<void> {
    // Looked at again under the write lock: another instance starting at the same time may have done it.
    auto done = c.scalar("SELECT count(*) FROM settings WHERE key = 'fulltext_repair_v2'");
    if (!done) return platform::unexpected(done.error());
    if (done->value_or(0) > 0) return {};
    std::vector<int64_t> matching;
    auto read = c.query("SELECT id, link FROM articles WHERE fulltext_fetched = 1", [&](Row& r) {
      auto url = platform::url::Url::parse(r.text(1));
      if (!url || !url->has_host()) return;
      std::string host = url->hostname();
      bool host_matches = host == repaired_host || host == "www." + std::string(repaired_host);
      if (host_matches && url->pathname().starts_with("/news/detail/")) matching.push_back(r.integer(0));
    });
    if (!read) return platform::unexpected(read.error());
    for (int64_t id : matching) {
      auto reset = c.execute("UPDATE articles SET fulltext_fetched = 0 WHERE id = ?", id);
      if (!reset) return platform::unexpected(reset.error());
    }
    auto marked = c.execute("INSERT INTO settings (key, value) VALUES ('fulltext_repair_v2', 'done')");
    if (!marked) return platform::unexpected(marked.error());
    return {};
  });
}

}  // namespace tidewell_core::store
