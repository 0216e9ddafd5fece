#pragma once
#include <optional>
#include <string_view>

namespace tidewell_core::feed::parse {

// The UTF-8 text of an HTML named character reference, `name` without '&' and ';'.
std::optional<std::string_view> html_entity(std::string_view name);

}  // namespace tidewell_core::feed::parse
