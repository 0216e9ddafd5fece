/*
 * Builds test pictures and books as byte strings, without touching the disk, and reads a JPEG's
 * dimensions back. The book builder uses the bitmap builder for its inner picture and packs
 * everything through the zip writer.
 */
#pragma once
// Small books and pictures built in memory for the shelf's tests.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/zip/zip.hpp"

namespace test_support {

// An uncompressed 24-bit BMP of one colour.
inline std::string bmp(int width, int height) {
  // Rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12, a width
  // of 4 takes exactly 12.
  int row = (width * 3 + 3) / 4 * 4;
  // The pixels start at 54, after a 14-byte file header and a 40-byte info header.
  uint32_t size = 54 + static_cast<uint32_t>(row * height);
  std::string out(size, '\0');
  // Writes the low byte first, so the colour 0x3366cc is laid down as cc, 66, 33: blue, green,
  // red.
  auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  out[0] = 'B', out[1] = 'M';
  put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, height, 4), put(26, 1, 2);
  put(28, 24, 2), put(34, size - 54, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(54 + y * row + x * 3, 0x3366cc, 3);
  return out;
}

// The (width, height) of a baseline or progressive JPEG, read from its frame header.
inline std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg) {
  // Starts past the two-byte start marker and steps byte by byte; the bound keeps the furthest
  // read, i + 8, inside the string.
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
      auto byte = [&](size_t at) { return static_cast<int>(static_cast<unsigned char>(jpeg[at])); };
      // The frame header holds the height before the width, high byte first, so the pairs are
      // swapped here; bytes 01 40 give 320.
      return std::pair{byte(i + 7) * 256 + byte(i + 8), byte(i + 5) * 256 + byte(i + 6)};
    }
  }
  return std::nullopt;
}

// An EPUB with `chapters` chapters, one picture and a cover, by "A. Writer".
inline std::string small_epub(const std::string& title, int chapters, const std::string& cover) {
  platform::zip::Writer writer;
  std::string manifest =
                  "<item id='img' href='pic.bmp' media-type='image/bmp'/>"
                  "<item id='cover' href='cover.bmp' media-type='image/bmp' properties='cover-image'/>",
              spine;
  // Each id appears in both the manifest and the spine, which must agree; two chapters give c0 and
  // c1, in reading order.
  for (int i = 0; i < chapters; ++i) {
    std::string name = "c" + std::to_string(i);
    manifest += "<item id='" + name + "' href='" + name + ".xhtml' media-type='application/xhtml+xml'/>";
    spine += "<itemref idref='" + name + "'/>";
    (void)writer.add(name + ".xhtml", "<html><head><title>Chapter " + std::to_string(i) +
                                          "</title></head><body><p>Text of chapter " + std::to_string(i) +
                                          ".</p><img src='pic.bmp'/></body></html>");
  }
  (void)writer.add("META-INF/container.xml", R"(<container><rootfile full-path="p.opf"/></container>)");
  (void)writer.add("p.opf", "<package version='3.0'><metadata><dc:title>" + title +
                                "</dc:title><dc:creator>A. Writer</dc:creator></metadata><manifest>" + manifest +
                                "</manifest><spine>" + spine + "</spine></package>");
  (void)writer.add("pic.bmp", bmp(4, 4));
  (void)writer.add("cover.bmp", cover);
  return *writer.finish();
}

}  // namespace test_support
