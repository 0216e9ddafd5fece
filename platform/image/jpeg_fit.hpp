#pragma once
// One picture scaled into a square box and written as a JPEG: book covers and their icons.
#include <optional>
#include <string>
#include <string_view>

namespace platform::image {

// Decodes by signature, scales to fit box × box keeping the aspect ratio (small pictures are enlarged), drops
// any alpha channel without blending and encodes a three-component JPEG. None when the bytes are no picture,
// the picture exceeds 50 megapixels, or encoding fails.
std::optional<std::string> fit_jpeg(std::string_view bytes, int box, int quality);

}  // namespace platform::image
