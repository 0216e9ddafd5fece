#pragma once
// Address checks shared by the cleaner and the media rewrite.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell_core::feed::address {

enum class Use { Link, Image, Media };

// The address as the cleaner writes it, or none when it must go: http and https (lower-cased scheme);
// mailto for links; data:image/ for images; relative ones kept without a base and resolved with one.
std::optional<std::string> clean(std::string_view raw, Use use, const std::optional<std::string>& base);

struct Candidate {
  std::string url;
  std::string descriptor;  // empty or the width/density text
};
// Candidates of a srcset value, by the HTML rules: a comma inside an address separates nothing.
std::vector<Candidate> parse_srcset(std::string_view value);
std::string join_srcset(const std::vector<Candidate>& candidates);

// The 11-character id of a YouTube watch, short or embed address, or none.
std::optional<std::string> youtube_id(std::string_view url);
std::string youtube_watch_url(std::string_view id);

}  // namespace tidewell_core::feed::address
