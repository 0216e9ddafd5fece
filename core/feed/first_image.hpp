#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace tidewell_core::feed::parse {

// The first img element's source, trimmed, joined to `base` when given; none for data: or empty sources.
std::optional<std::string> extract_first_image(std::string_view html, const platform::url::Url* base);

}  // namespace tidewell_core::feed::parse
