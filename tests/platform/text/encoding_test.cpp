#include "platform/text/encoding.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Encoding, DecodesByWhatwgLabel) {
  struct Case {
    std::string_view label, bytes, utf8;
  };
  const Case cases[] = {
      {"gb2312", "\xd6\xd0\xce\xc4", "中文"},
      {" GBK ", "\xd6\xd0\xce\xc4", "中文"},
      {"windows-1251", "\xcd\xee\xe2\xee\xf1\xf2\xe8", "Новости"},
      // The standard reads Latin-1 labels as windows-1252, so 0x92 is a quotation mark.
      {"iso-8859-1", "don\x92t", "don’t"},
      {"utf-8",
       "a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"utf-16le", std::string_view("h\0i\0", 4), "hi"},
      {"shift_jis", "\x93\xfa\x96\x7b", "日本"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.label), std::string(c.utf8)) << c.label;
  EXPECT_EQ(decode("x", "no-such-label"), std::nullopt);
}

TEST(Encoding, ReplacesMalformedSequencesOnce) {
  EXPECT_TRUE(is_valid_utf8("plain ascii, 中文"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));           // a surrogate
  EXPECT_EQ(to_valid_utf8("\xe4\xb8"), "\xEF\xBF\xBD");  // truncated: one replacement
  EXPECT_EQ(to_valid_utf8("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // A GBK lead byte before a byte that cannot follow it: that byte survives.
  EXPECT_EQ(decode("\xd6 a", "gbk"), "\xEF\xBF\xBD a");
}

TEST(Encoding, DetectsChineseThatIsNotUtf8) {
  std::string gbk =
      "\xb6\xa9\xd4\xc4\xd4\xb4\xb5\xc4\xb1\xea\xcc\xe2\xca\xc7\xd6\xd0\xce\xc4\xc4\xda\xc8\xdd\xa3\xac\xce\xd2\xc3"
      "\xc7\xd0\xe8\xd2\xaa\xd5\xfd\xc8\xb7\xb5\xd8\xca\xb6\xb1\xf0\xb1\xe0\xc2\xeb\xa1\xa3";
  auto label = detect_charset(gbk);
  ASSERT_TRUE(label);
  EXPECT_EQ(decode(gbk, *label)->substr(0, 9), "订阅源");
}

TEST(Encoding, AppendsOneCodePointAsUtf8) {
  const std::pair<uint32_t, std::string_view> cases[] = {
      {0x0, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\u0080"},
      {0x7FF, "\u07FF"},
      {0x800, "\u0800"},
      {0xFFFF, "\uFFFF"},
      {0x10000, "\U00010000"},
      {0x10FFFF, "\U0010FFFF"},
      // What no UTF-8 can hold becomes the replacement character.
      {0xD800, "\uFFFD"},
      {0xDFFF, "\uFFFD"},
      {0x110000, "\uFFFD"},
      {0xFFFFFFFF, "\uFFFD"},
  };
  for (const auto& [code_point, utf8] : cases) {
    std::string out = "x";
    append_utf8(out, code_point);
    EXPECT_EQ(out, "x" + std::string(utf8)) << std::hex << code_point;
  }
}

}  // namespace
}  // namespace platform::text

namespace platform::text {
namespace {

TEST(Encoding, DetectedEncodingReadsTheWholeInput) {
  auto opening = [](std::string_view comma, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      text += "Line " + std::to_string(i) + " of a long opening in plain English words";
      if (i % 100 == 0) text += comma;
      text += "\r\n";
    }
    return text;
  };
  const std::string big5 =
      "\xb2\xc4\xa4\x40\xb3\xb9\x20\xa4\x73\xab\x42\x0a\xa9\x5d\xb8\xcc\xa4\x55\xb0\x5f\xa4\x46\xab\x42";
  const std::string gbk =
      "\xb5\xda\xd2\xbb\xd5\xc2\x20\xc9\xbd\xd3\xea\x0a\xd2\xb9\xc0\xef\xcf\xc2\xc6\xf0\xc1\xcb\xd3\xea";
  const std::string sjis =
      "\x8c\xe1\x94\x79\x82\xcd\x94\x4c\x82\xc5\x82\xa0\x82\xe9\x81\x42\x96\xbc\x91\x4f\x82\xcd\x82\xdc\x82"
      "\xbe\x96\xb3\x82\xa2\x81\x42\x82\xc7\x82\xb1\x82\xc5\x90\xb6\x82\xea\x82\xbd\x82\xa9\x82\xc6\x82\xf1"
      "\x82\xc6\x8c\xa9\x93\x96\x82\xaa\x82\xc2\x82\xa9\x82\xca\x81\x42";
  std::string japanese;
  for (int i = 0; i < 20; ++i) japanese += sjis;
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      // One broken pair in a Japanese text, which a looser neighbour would read: the detector's answer stands.
      {japanese + "\x85\x40" + sjis, "どこで生れたかとんと見当がつかぬ。"},
      // Stray full-width commas in every piece of a long opening, the book's own text far behind them.
      {opening("\xA1\x41", 25'000) + big5, "第一章 山雨\n夜裡下起了雨"},
      {opening("\xA3\xAC", 25'000) + gbk, "第一章 山雨\n夜里下起了雨"},
      {opening("\xA3\xAC", 100'000) + gbk, "第一章 山雨\n夜里下起了雨"},
      // So short that the detector calls it UTF-8, which it is not.
      {"\xd2\xbb\xd5\xc2", "一章"},
      {"\xcb\xae\xd5\xc7", "水涨"},
  };
  for (const auto& c : cases) {
    auto label = detect_charset(c.bytes);
    ASSERT_TRUE(label) << c.text;
    auto decoded = decode(c.bytes, *label);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->ends_with(c.text))
        << *label << ": " << decoded->substr(decoded->size() - std::min<size_t>(decoded->size(), 40));
  }
}

}  // namespace
}  // namespace platform::text

namespace platform::text {
namespace {

TEST(Encoding, Utf8WithAFewBrokenBytesStaysUtf8) {
  auto times = [](std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string french = times("Café résumé, la crème brûlée d’un élève déjà très français.\n", 400);
  const std::string russian = times("Это длинный русский текст о новостях.\n", 400);
  const std::string chinese = times("夜里下起了雨，他走到窗前，看着远处的灯火。\n", 400);
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      // A Latin-1 byte pasted in before an ASCII letter, which a double-byte encoding would pair with it.
      {french + "na\xEFve\n" + french, "na\xEF\xBF\xBDve\n" + french},
      {russian + "caf\xE9t\xE9\n" + russian, "caf\xEF\xBF\xBDt\xEF\xBF\xBD\n" + russian},
      {chinese + "\xFF" + chinese, "\xEF\xBF\xBD" + chinese},
      // Short: one broken byte among a few dozen beyond ASCII.
      {"Crème brûlée, élève, déjà, très, français, naïve, café: caf\xE9s",
       "Crème brûlée, élève, déjà, très, français, naïve, café: caf\xEF\xBF\xBDs"},
  };
  for (const auto& c : cases) {
    auto label = detect_charset(c.bytes);
    ASSERT_TRUE(label) << c.text.substr(0, 20);
    EXPECT_EQ(encoding_for_label(*label), "UTF-8") << *label;
    auto decoded = decode(c.bytes, *label);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->ends_with(c.text)) << *label << ": " << decoded->substr(0, 60);
  }
}

}  // namespace
}  // namespace platform::text
