/*
 * Wraps PCRE2 for searching and replacing in UTF-8 text, with positions counted in bytes. The
 * public searches check the subject's encoding once, then go through one matching routine that
 * skips PCRE2's own check. The two loops over a subject advance by whole characters after an empty
 * match, which keeps that shortcut valid. Running into the match limit looks the same to a caller
 * as finding nothing.
 */
#include "platform/regex/regex.hpp"

// Must come before the header, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/text/encoding.hpp"

namespace platform::regex {

namespace {
constexpr uint32_t kMatchLimit = 10'000'000;
}

// Owns the compiled pattern through a shared pointer, so it is freed with the last Regex that
// holds it.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

// Returns a view into the subject, which must be the text the match was made on. A group that took
// no part and one that matched nothing both give an empty view; `has` tells them apart.
std::string_view Match::group(std::string_view subject, size_t index) const {
  if (!has(index)) return {};
  return subject.substr(groups[index]->first, groups[index]->second - groups[index]->first);
}

std::optional<Regex> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // With these flags the pattern is read as UTF-8, and classes such as \w and \d follow Unicode
  // properties.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                   &error, &offset, nullptr);
  if (!code) return std::nullopt;
  Regex regex;
  auto holder = std::make_shared<Code>();
  holder->code = code;
  regex.code_ = std::move(holder);
  return regex;
}

std::optional<Match> Regex::find(std::string_view subject, size_t start) const {
  if (!platform::text::is_valid_utf8(subject)) return std::nullopt;
  return find_checked(subject, start);
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  if (!platform::text::is_valid_utf8(subject)) return out;
  size_t position = 0;
  while (position <= subject.size()) {
    auto match = find_checked(subject, position);
    if (!match) break;
    // An empty match moves on by one byte, then past continuation bytes. For `x*` on the two-byte
    // "é", the match at 0 leads to position 2, the match there to 3, and the loop ends.
    position = match->end() > match->begin() ? match->end() : match->end() + 1;
    while (position < subject.size() && (static_cast<unsigned char>(subject[position]) & 0xC0) == 0x80) ++position;
    out.push_back(std::move(*match));
  }
  return out;
}

// The subject was checked by the caller: PCRE2 would otherwise check it whole on every call.
std::optional<Match> Regex::find_checked(std::string_view subject, size_t start) const {
  if (start > subject.size()) return std::nullopt;
  // Sized for every group in the pattern, so a result of 0, meaning too few slots, does not arise.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(pcre2_match_context_create(nullptr),
                                                                                    &pcre2_match_context_free);
  if (!data || !context) return std::nullopt;
  pcre2_set_match_limit(context.get(), kMatchLimit);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       PCRE2_NO_UTF_CHECK, data.get(), context.get());
  // Negative results cover both no match and errors such as the match limit.
  if (rc <= 0) return std::nullopt;
  uint32_t count = pcre2_get_ovector_count(data.get());
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  Match match;
  match.groups.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The result is one more than the highest group that matched. For `(a)|(b)|(c)` on "b" it is 3
    // of 4 slots: group 1 is marked unset and group 3 lies beyond the result, so both stay empty.
    if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET)
      match.groups[i] = {{ovector[2 * i], ovector[2 * i + 1]}};
  }
  return match;
}

bool Regex::full_match(std::string_view subject) const {
  // Only the first match found is tested: `a|ab` on "ab" finds "a" and so fails.
  auto match = find(subject);
  // Callers anchor their patterns; a match that does not span the subject counts as none.
  return match && match->begin() == 0 && match->end() == subject.size();
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const Match&, std::string_view)>& replacement) const {
  if (!platform::text::is_valid_utf8(subject)) return std::string(subject);
  std::string out;
  size_t position = 0;
  // Everything before `copied` is already in the output, while `position` is where the next search
  // starts. For `x*` replaced by "-", "axb" becomes "-a--b-".
  size_t copied = 0;
  while (position <= subject.size()) {
    auto match = find_checked(subject, position);
    if (!match) break;
    out.append(subject.substr(copied, match->begin() - copied));
    out += replacement(*match, subject);
    copied = match->end();
    if (match->end() == match->begin()) {
      // An empty match must not stall: step over one whole character.
      if (match->end() >= subject.size()) break;
      size_t next = match->end() + 1;
      while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
      out.append(subject.substr(match->end(), next - match->end()));
      copied = position = next;
    } else {
      position = match->end();
    }
  }
  out.append(subject.substr(std::min(copied, subject.size())));
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view literal) const {
  // The text is inserted as it stands; group references in it are not expanded.
  return replace_all(subject, [&](const Match&, std::string_view) { return std::string(literal); });
}

}  // namespace platform::regex
