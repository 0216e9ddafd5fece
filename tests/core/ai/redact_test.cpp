#include <gtest/gtest.h>

#include <string>

#include "core/ai/config.hpp"
#include "core/ai/prompt_text.hpp"

namespace {

using tidewell_core::ai::redact;
using tidewell_core::ai::replace_all;

TEST(Redact, MasksEveryOccurrenceLeftToRight) {
  struct Case {
    const char* text;
    const char* key;
    const char* masked;
  } cases[] = {
      {"bad key sk-1", "sk-1", "bad key [redacted]"},
      {"sk-1sk-1 and sk-1", "sk-1", "[redacted][redacted] and [redacted]"},
      {"aaaa", "aa", "[redacted][redacted]"},
      {"aaa", "aa", "[redacted]a"},
      {"abababac", "ababac", "ab[redacted]"},
      {"sk-sk-1", "sk-1", "sk-[redacted]"},
      {"no key here", "sk-1", "no key here"},
      {"key sk-1", "", "key sk-1"},
      {"", "sk-1", ""},
      {"[redacted]", "[redacted]", "[redacted]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.text, c.key), c.masked) << c.text << " / " << c.key;
}

TEST(Redact, AnswersAFullSizeErrorBodyInOnePass) {
  // An error body may be as large as the reply limit; a server that knows the key can fill it with the key
  // or with runs of its prefixes. Masking in place once took minutes at this size.
  const std::string key = "sk-abab-abab-abac";
  std::string body;
  while (body.size() < (32u << 20)) body += key + "sk-abab-abab-aba";
  std::string masked = redact(body, key);
  EXPECT_EQ(masked.find(key), std::string::npos);
  EXPECT_EQ(masked.rfind("[redacted]sk-abab-abab-aba[redacted]", 0), 0u);
  EXPECT_EQ(masked.size(), body.size() / (2 * key.size() - 1) * (key.size() - 1 + 10));
}

TEST(PromptText, ReplacesEveryPlaceholder) {
  EXPECT_EQ(replace_all("to {lang}, {lang}{lang}.", "{lang}", "English"), "to English, EnglishEnglish.");
  EXPECT_EQ(replace_all("to {lang}", "{lang}", "{lang}"), "to {lang}");
  EXPECT_EQ(replace_all("{lan{lang}", "{lang}", "x"), "{lanx");
  std::string many;
  for (int i = 0; i < 200'000; ++i) many += "{lang}";
  EXPECT_EQ(replace_all(many, "{lang}", "中文"), [] {
    std::string out;
    for (int i = 0; i < 200'000; ++i) out += "中文";
    return out;
  }());
}

}  // namespace
