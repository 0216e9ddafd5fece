/*
 * Finds entry names that are badly encoded, lead out of the directory they are unpacked in, or
 * clash with one another. A single pass in archive order collects every issue instead of stopping
 * at the first. Encoding and path are judged on the raw bytes, clashes on the decoded name.
 */
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <unordered_map>
#include <unordered_set>

#include "platform/text/encoding.hpp"
#include "platform/zip/zip.hpp"

namespace platform::zip {

namespace {

// Full Unicode case folding (so "ß" meets "SS"), which is what case-insensitive file systems come closest to.
std::string fold(std::string_view name) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// Tracks the depth segment by segment, so "a/../b" passes and "a/../../b" fails when the depth
// reaches -1. Empty and "." segments leave it unchanged.
bool is_enclosed_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment == "..") {
      if (--depth < 0) return false;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

std::vector<NameIssue> check_names(const std::vector<Entry>& entries) {
  std::vector<NameIssue> issues;
  std::unordered_set<std::string> exact;
  std::unordered_map<std::string, std::string> folded;
  for (const Entry& entry : entries) {
    if (!platform::text::is_valid_utf8(entry.raw_name)) issues.push_back({NameProblem::NotUtf8, entry.name});
    if (!is_enclosed_name(entry.raw_name)) issues.push_back({NameProblem::Unsafe, entry.name});
    if (!exact.insert(entry.name).second) {
      issues.push_back({NameProblem::Duplicate, entry.name});
      // An exact repeat is not reported a second time as a folded one.
      continue;
    }
    // After "README", a later "readme" folds to the same key and is reported.
    auto [it, fresh] = folded.emplace(fold(entry.name), entry.name);
    if (!fresh) issues.push_back({NameProblem::DuplicateFolded, entry.name});
  }
  return issues;
}

}  // namespace platform::zip
