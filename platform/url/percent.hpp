#pragma once
// Percent-encoding sets of the URL standard, used by the parser and the host parser.
#include <string>
#include <string_view>

namespace platform::url::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char c, EncodeSet set);
void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set);
std::string percent_decode(std::string_view input);

}  // namespace platform::url::detail
