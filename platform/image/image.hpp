#pragma once
// Raster images: recognising, decoding, scaling and encoding, for thumbnails and feed icons.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace platform::image {

enum class Format { Jpeg, Png, Gif, Webp, Avif, Bmp, Ico, Svg };

// The format that the leading bytes announce; none for anything else.
std::optional<Format> sniff(std::string_view bytes);

// A decoded picture (the first frame of an animation).
class Image {
 public:
  int width() const;
  int height() const;

 private:
  friend Image solid(int width, int height, uint32_t rgba);
  friend Expected<Image, std::string> decode(std::string_view bytes, int64_t max_pixels);
  friend Image fit_on_white(const Image& image, int box);
  friend Image fit(const Image& image, int box);
  friend Expected<std::string, std::string> encode_jpeg(const Image& image, int quality);
  friend Expected<std::string, std::string> encode_png(const Image& image);
  std::shared_ptr<void> pixbuf_;
};

// A picture of one colour, 0xRRGGBBAA.
Image solid(int width, int height, uint32_t rgba);

// Decodes by signature alone, whatever a server called the bytes. Pictures above `max_pixels` are refused
// before their pixels are allocated.
Expected<Image, std::string> decode(std::string_view bytes, int64_t max_pixels = 50'000'000);

// Scaled to fit within box × box, never enlarged, transparency laid on white.
Image fit_on_white(const Image& image, int box);
// Scaled the same way, transparency kept.
Image fit(const Image& image, int box);

Expected<std::string, std::string> encode_jpeg(const Image& image, int quality);
Expected<std::string, std::string> encode_png(const Image& image);

}  // namespace platform::image
