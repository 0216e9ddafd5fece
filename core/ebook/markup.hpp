#pragma once
// A forward scan over the tags of book markup, in time linear in the text. The readers find their elements
// with it rather than with patterns: a pattern engine tries every unclosed tag up to the end of the text,
// which a chapter holding many of them turns into minutes.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tidewell_core::ebook::markup {

inline constexpr size_t npos = std::string_view::npos;

struct Tag {
  size_t begin = npos;    // the "<"
  size_t end = npos;      // one past the ">"
  std::string_view text;  // from "<" to ">", both included
};

class Scanner {
 public:
  explicit Scanner(std::string_view text);

  std::string_view text() const { return text_; }
  // The next start tag `<name ...>` at or after `from`, the name compared without regard to ASCII case and
  // followed by anything that cannot continue a name. A quoted value may hold a ">"; one whose quote never
  // closes is text, and the tag ends at its first ">". nullopt when there is none, or when the text ends
  // inside one (then no later tag can end either).
  std::optional<Tag> next_tag(std::string_view name, size_t from) const;
  // The position of the next end tag `</name>` at or after `from` (blanks allowed before the ">"); npos when
  // none.
  size_t next_end_tag(std::string_view name, size_t from) const;

 private:
  std::string_view text_;
  // Where each kind of quote last appears: a quote opened after it is never closed, which the scan then knows
  // without searching to the end of the text once more for every tag.
  size_t last_double_, last_single_;
};

// The value of the attribute `name` of one tag as written, without its quotes, the name compared without
// regard to ASCII case; the first of several wins. nullopt when the tag has no such attribute or it has no value.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name);

}  // namespace tidewell_core::ebook::markup
