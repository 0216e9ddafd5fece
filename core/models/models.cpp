/*
 * Decodes two kinds of JSON object into records. Each decoder builds a table from key to a setter
 * bound to one field of a local record, and visit runs the setter for each key that has one. The
 * first error stops the decoding and is returned in place of the record. A key absent from an
 * ArticleScope leaves that field's default, while a NewMark may lack only note and quote.
 */
#include "core/models/models.hpp"

#include <functional>
#include <map>

namespace platform::json {
namespace {

using tidewell_core::models::ArticleScope;
using tidewell_core::models::NewMark;

// Decodes the known keys of a record object; unknown keys are skipped whatever their value.
using Setter = std::function<std::optional<std::string>(const Json&)>;

// The setter holds a reference to target and must not outlive it; both decoders keep the record
// and its table in the same scope. The target is assigned only after the value has decoded, so a
// failure leaves it as it was.
template <class T>
Setter set(T& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    auto decoded = Decode<T>::from(v);
    if (!decoded) return decoded.error();
    target = std::move(*decoded);
    return std::nullopt;
  };
}

std::optional<std::string> visit(const Json& v, const char* record, const std::map<std::string, Setter>& setters,
                                 std::map<std::string, bool>* seen) {
  // Arrays, strings, numbers and null are refused here, before the keys are walked.
  if (!v.is_object()) return invalid_type(v, std::string("struct ") + record);
  for (const auto& [key, value] : v.items()) {
    auto setter = setters.find(key);
    if (setter == setters.end()) continue;
    if (auto failed = setter->second(value)) return failed;
    // Marked after the setter has succeeded. ArticleScope passes null because it has no required
    // keys.
    if (seen) (*seen)[key] = true;
  }
  return std::nullopt;
}

}  // namespace

Expected<ArticleScope, std::string> Decode<ArticleScope>::from(const Json& v) {
  ArticleScope s;
  std::map<std::string, Setter> setters = {{"account_id", set(s.account_id)},
                                           {"local_only", set(s.local_only)},
                                           {"feed_id", set(s.feed_id)},
                                           {"folder_id", set(s.folder_id)},
                                           {"tag", set(s.tag)},
                                           {"unread", set(s.unread)},
                                           {"starred", set(s.starred)},
                                           {"recent", set(s.recent)},
                                           {"since", set(s.since)},
                                           {"sort_asc", set(s.sort_asc)}};
  if (auto failed = visit(v, "ArticleScope", setters, nullptr)) return unexpected(*failed);
  return s;
}

Expected<NewMark, std::string> Decode<NewMark>::from(const Json& v) {
  NewMark m;
  std::map<std::string, Setter> setters = {{"article_id", set(m.article_id)},
                                           {"kind", set(m.kind)},
                                           {"color", set(m.color)},
                                           {"style", set(m.style)},
                                           {"note", set(m.note)},
                                           {"start_path", set(m.start_path)},
                                           {"start_offset", set(m.start_offset)},
                                           {"end_path", set(m.end_path)},
                                           {"end_offset", set(m.end_offset)},
                                           {"quote", set(m.quote)}};
  std::map<std::string, bool> seen;
  if (auto failed = visit(v, "NewMark", setters, &seen)) return unexpected(*failed);
  // The first absent key in this order is the one reported: an object holding only article_id
  // fails with "missing field `kind`".
  for (const char* required :
       {"article_id", "kind", "color", "style", "start_path", "start_offset", "end_path", "end_offset"})
    if (!seen.count(required)) return unexpected(std::string("missing field `") + required + "`");
  return m;
}

}  // namespace platform::json
