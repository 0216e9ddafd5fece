#pragma once
// Addresses of media and resources as the web view loads them.
#include <string>
#include <string_view>

namespace tidewell_core::feed {

// The loop-back address of the media proxy for `address`: "http://rssimg.localhost/?u=" and the address with
// every byte but the unreserved ones percent-encoded.
std::string proxied_url(std::string_view address);

// Sends the src, poster and srcset addresses of img, video, audio and source tags of cleaned HTML through
// the media proxy. Empty, data:, book and already proxied addresses stay.
std::string rewrite_media_urls(std::string_view html);

// Turns the loop-back form of the custom schemes (http://rssimg.localhost/...) into the scheme form that the
// web view routes to the scheme handlers (rssimg://localhost/...). Plain text substitution.
std::string adapt_resource_html(std::string_view html);

}  // namespace tidewell_core::feed
