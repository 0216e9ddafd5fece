#pragma once
// PCRE2 patterns in UTF mode with Unicode properties. Compiled patterns are immutable and may be shared between
// threads; each match takes its own match data. A match limit keeps a pathological pattern from running away.
// Subjects must be valid UTF-8: an invalid one matches nothing. Each call checks the subject once, so a loop over
// matches belongs in find_all or replace_all, not in repeated calls to find.
// The match limit bounds one start position, not a search: a pattern with an open-ended run between two
// literals ("<a\b.*?</a>", "<img\b[^>]*?\brecindex") costs up to the rest of the subject at every start
// that fails, so over markup from outside it turns quadratic. Such markup is scanned by hand instead.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regex {

struct Match {
  // Byte ranges of the whole match (group 0) and of each group; nullopt for a group that took no part.
  std::vector<std::optional<std::pair<size_t, size_t>>> groups;

  size_t begin() const { return groups[0]->first; }
  size_t end() const { return groups[0]->second; }
  bool has(size_t group) const { return group < groups.size() && groups[group].has_value(); }
  std::string_view group(std::string_view subject, size_t group) const;
};

class Regex {
 public:
  // nullopt when the pattern does not compile.
  static std::optional<Regex> compile(std::string_view pattern);

  // The first match at or after byte `start`; nullopt when none (or when the match limit is hit).
  std::optional<Match> find(std::string_view subject, size_t start = 0) const;
  // Every non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view subject) const;
  // True when the pattern matches the whole subject.
  bool full_match(std::string_view subject) const;
  // Every non-overlapping match, left to right, replaced by what `replacement` returns.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const Match&, std::string_view subject)>& replacement) const;
  std::string replace_all(std::string_view subject, std::string_view literal) const;

 private:
  std::optional<Match> find_checked(std::string_view subject, size_t start) const;
  struct Code;
  std::shared_ptr<const Code> code_;
};

}  // namespace platform::regex
