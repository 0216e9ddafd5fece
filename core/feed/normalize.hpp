#pragma once
#include <string>
#include <string_view>

namespace tidewell_core::feed {

inline constexpr std::string_view kRsshubBase = "https://rsshub.app/";

// The canonical form in which a subscription address is stored and compared. Never fails.
std::string normalize_feed_url(std::string_view address);

}  // namespace tidewell_core::feed
