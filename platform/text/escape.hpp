#pragma once
// Escaping text for HTML and XML markup. '&', '<' and '>' are always escaped; the flags add what a context
// needs on top.
#include <string>
#include <string_view>

namespace platform::text {

struct Escape {
  bool attribute = false;     // '"' as "&quot;", for a double-quoted attribute value
  bool apostrophe = false;    // '\'' as "&#39;", for markup that others may paste into single quotes
  bool nbsp = false;          // U+00A0 as "&nbsp;", so that it stays visible in the markup
  bool xml_controls = false;  // drop the control characters that XML cannot hold; in attribute values, tab and
                              // line breaks become character references, which attribute normalisation keeps
};

void escape_markup(std::string& out, std::string_view text, Escape how = {});
std::string escape_markup(std::string_view text, Escape how = {});

}  // namespace platform::text
