#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform::html {

// The src attribute of the first img element that has one, as written; nullopt when there is none.
std::optional<std::string> first_img_src(std::string_view html);

}  // namespace platform::html
