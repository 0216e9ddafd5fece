#pragma once
#include <string>
#include <string_view>

namespace tidewell_core::feed::parse {

// Whether `xml` breaks a rule that the tolerant parser lets pass: text before the first tag, a character
// that XML forbids, or an ampersand that starts no predefined entity or character reference.
bool xml_needs_repair(std::string_view xml);

// The usual faults of hand-made feeds mended, outside CDATA, comments and processing instructions: text
// before the first '<' and any document type declaration dropped, forbidden characters dropped, HTML entity
// names turned into their characters, bare ampersands escaped.
std::string repair_xml(std::string_view xml);

}  // namespace tidewell_core::feed::parse
