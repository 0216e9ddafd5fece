#pragma once

#include <cstddef>
#include <string>

namespace platform::html {

// The most attributes one tag keeps; the rest are dropped before parsing.
inline constexpr size_t kMaxAttributes = 256;

// Readies markup for the tree builder so that parsing costs no more than its length times a small factor.
// Two shapes otherwise cost the square of their length: an end tag with no open element of its name, which
// the parser looks for through every open element before ignoring it, and a tag with a great many
// attributes, each of which the parser compares with all the ones before it. Such end tags are dropped
// (the parser would ignore them) and a tag keeps its first kMaxAttributes attributes. Comments, the
// doctype and the text of script and style pass as they stand; all else is unchanged.
std::string bound_parse_cost(const std::string& markup);

}  // namespace platform::html
