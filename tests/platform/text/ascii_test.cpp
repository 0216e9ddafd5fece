/*
 * Pins case folding that touches A to Z alone and leaves the bytes of UTF-8 or Latin-1 text as
 * they are.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

namespace {

using platform::text::ascii_iequals;
using platform::text::ascii_istarts_with;
using platform::text::ascii_lower;

TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE: UTF-8 @[`{"), "content-type: utf-8 @[`{");
  // Ä (C3 84) and É (C3 89) keep every byte; Latin-1 bytes are no letters here.
  EXPECT_EQ(ascii_lower("\xC3\x84\xC3\x89Z\xC0\xDE"), "\xC3\x84\xC3\x89z\xC0\xDE");
  // "@" (0x40) and "`" (0x60) differ by just 0x20, as "A" and "a" do, so folding without a letter
  // check would call them equal.
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"Shift_JIS", "shift_jis", true}, {"", "", true},    {"%2E", "%2e", true}, {"utf-8", "utf-16", false},
      {"\xC3\x84", "\xC3\xA4", false},  {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
  EXPECT_TRUE(ascii_istarts_with("HTTPS://x", "https://"));
  EXPECT_TRUE(ascii_istarts_with("data:", "data:"));
  EXPECT_FALSE(ascii_istarts_with("http:/", "http://"));
  EXPECT_FALSE(ascii_istarts_with("\xC3\x84x", "\xC3\xA4"));
}

}  // namespace
