#pragma once
// ASCII case for the words of protocols and formats: header and element names, charset labels, schemes. Bytes
// outside A-Z, UTF-8 included, are left as they are.
#include <string>
#include <string_view>

namespace platform::text {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

}  // namespace platform::text
