#pragma once
// application/x-www-form-urlencoded, as the URL standard defines it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::url {

// Pairs in order; '+' is a space, percent escapes decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);
// Encodes one name or value: letters, digits and "*-._" stay, space becomes '+', every other byte is
// percent-encoded.
std::string form_encode(std::string_view text);
// Percent-encodes all but the unreserved characters (A-Z a-z 0-9 - . _ ~), '+' and space included.
std::string percent_encode_component(std::string_view text);
// Decodes percent escapes, leaving malformed ones as they are.
std::string percent_decode(std::string_view text);

}  // namespace platform::url
