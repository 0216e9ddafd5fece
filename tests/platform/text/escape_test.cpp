/*
 * Runs one sample through escape_markup under several sets of flags, checking that the returning
 * and the appending overload agree.
 */
#include "platform/text/escape.hpp"

#include <gtest/gtest.h>

namespace {

using platform::text::Escape;
using platform::text::escape_markup;

TEST(Escape, EscapesWhatEachContextNeeds) {
  const std::string sample = "a&b <i>\"q\" 'p'\xC2\xA0\t\n\r\x01\x7F 中";
  // The flags interact: xml_controls alone drops 0x01 but keeps tab and line breaks, and together
  // with attribute it writes those as &#9;, &#10; and &#13;.
  const struct {
    Escape how;
    std::string expected;
  } cases[] = {
      {{}, "a&amp;b &lt;i&gt;\"q\" 'p'\xC2\xA0\t\n\r\x01\x7F 中"},
      {{.attribute = true}, "a&amp;b &lt;i&gt;&quot;q&quot; 'p'\xC2\xA0\t\n\r\x01\x7F 中"},
      {{.attribute = true, .apostrophe = true}, "a&amp;b &lt;i&gt;&quot;q&quot; &#39;p&#39;\xC2\xA0\t\n\r\x01\x7F 中"},
      {{.nbsp = true}, "a&amp;b &lt;i&gt;\"q\" 'p'&nbsp;\t\n\r\x01\x7F 中"},
      {{.xml_controls = true}, "a&amp;b &lt;i&gt;\"q\" 'p'\xC2\xA0\t\n\r\x7F 中"},
      {{.attribute = true, .xml_controls = true}, "a&amp;b &lt;i&gt;&quot;q&quot; 'p'\xC2\xA0&#9;&#10;&#13;\x7F 中"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markup(sample, c.how), c.expected) << c.expected;
    // Text already in the output must survive and must not be escaped again.
    std::string appended = "kept";
    escape_markup(appended, sample, c.how);
    EXPECT_EQ(appended, "kept" + c.expected);
  }
  // A lone lead byte of U+00A0, or one that leads another character, is left alone.
  EXPECT_EQ(escape_markup("\xC2\xA9 \xC2", {.nbsp = true}), "\xC2\xA9 \xC2");
}

}  // namespace
