/*
 * Turns a MOBI file into a book of one chapter, with its pictures and cover. The record table is
 * read first, then record 0, whose header says how the text is compressed and encoded and where
 * the pictures begin. The text records are stripped, decompressed and joined, decoded as one
 * string, and their image tags rewritten to point at stored files before the sanitizer sees the
 * markup. A stop request ends the loops early but is not an error here: the caller gets what was
 * read and must check the stop itself.
 */
#include "core/ebook/mobi.hpp"

#include <map>

#include "core/ebook/markup.hpp"

namespace tidewell_core::ebook::mobi {
namespace {

const char* const kBroken = "MOBI 文件结构不完整或已损坏";

// Reads a big-endian number, so the bytes 01 02 give 258. It checks no bounds: callers first make
// sure that offset + width lies within the data, and width is at most 4.
uint32_t be(std::string_view data, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(data[offset + i]);
  return value;
}

// Views the file without copying it, so the file's bytes must outlive it. A record has no stored
// length: it runs up to the next record's offset, the last one to the end of the file.
struct PalmDb {
  std::string_view bytes;
  std::vector<uint32_t> offsets;

  std::optional<std::string_view> record(uint64_t i) const {
    if (i >= offsets.size()) return std::nullopt;
    uint64_t begin = offsets[i];
    uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : bytes.size();
    // Offsets that run backwards, repeat or point past the file make this record absent instead of
    // reaching substr().
    if (end <= begin || end > bytes.size()) return std::nullopt;
    return bytes.substr(begin, end - begin);
  }
};

std::string media_type_of(const std::string& extension) {
  if (extension == "jpg") return "image/jpeg";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  return "image/bmp";
}

std::string encoding_label(uint32_t code) {
  if (code == 936) return "gbk";
  if (code == 1252) return "windows-1252";
  return "utf-8";
}

}  // namespace

// Judges by the leading bytes alone. An empty result means "no picture", and the callers then
// leave the record out.
std::string sniff_image(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  if (bytes.substr(0, 2) == "\xFF\xD8") return "jpg";
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "\x89PNG") return "png";
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "GIF8") return "gif";
  if (bytes.substr(0, 2) == "BM") return "bmp";
  return {};
}

// Expands one record by itself: back references reach only into this record's output. One step may
// run a few bytes past `limit`, which the final resize cuts off.
std::string palmdoc_decompress(std::string_view record, size_t limit) {
  std::string out;
  out.reserve(std::min(record.size() * 2, limit));
  size_t i = 0;
  while (i < record.size() && out.size() < limit) {
    auto c = static_cast<unsigned char>(record[i++]);
    if (c == 0x00 || (c >= 0x09 && c <= 0x7F)) {
      out.push_back(static_cast<char>(c));
    } else if (c <= 0x08) {
      // The next `c` bytes are literal; the minimum keeps a record cut short from being read past
      // its end.
      size_t n = std::min<size_t>(c, record.size() - i);
      out.append(record.substr(i, n));
      i += n;
    } else if (c >= 0xC0) {
      // One byte stands for a space and a character: 0xE1 gives a space and "a" (0x61).
      out.push_back(' ');
      out.push_back(static_cast<char>(c & 0x7F));
    } else {
      if (i >= record.size()) break;
      auto d = static_cast<unsigned char>(record[i++]);
      // The two bytes hold an 11-bit distance and a 3-bit length: 0x80 0x29 means go back 5 and
      // copy 4.
      size_t distance = ((c * 256u + d) >> 3) & 0x7FF;
      size_t length = (d & 7u) + 3;
      // A reference to before the start of the output is dropped; its two bytes are already
      // consumed, so decoding goes on behind it.
      if (distance == 0 || distance > out.size()) continue;
      size_t from = out.size() - distance;
      // Copied byte by byte because the source may overlap what is being written: distance 1 with
      // length 4 repeats the last byte four times.
      for (size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string_view strip_trailing_entries(std::string_view record, uint16_t extra_flags) {
  size_t size = record.size();
  // Bits 1 to 15 each add one entry whose length is written backwards, seven bits a byte, at its very end; the
  // multibyte entry of bit 0 sits innermost, so it comes off last.
  for (uint16_t flags = extra_flags >> 1; flags; flags >>= 1) {
    if (!(flags & 1)) continue;
    size_t length = 0;
    // The length lies within the last four bytes, and a byte with the high bit set starts it,
    // discarding what was gathered before. An ending of 0x81 0x05 gives 1 * 128 + 5 = 133, a count
    // that includes the length bytes themselves.
    for (size_t k = size >= 4 ? size - 4 : 0; k < size; ++k) {
      auto v = static_cast<unsigned char>(record[k]);
      if (v & 0x80) length = 0;
      length = (length << 7) | (v & 0x7F);
    }
    size = length >= size ? 0 : size - length;
  }
  if ((extra_flags & 1) && size > 0) {
    // The low two bits hold the count less one: a last byte of 0x02 takes off three bytes.
    size_t length = (static_cast<unsigned char>(record[size - 1]) & 3u) + 1;
    size = length >= size ? 0 : size - length;
  }
  return record.substr(0, size);
}

// A damaged record table or header fails the whole book, while a missing text record only ends the
// text and a missing picture only loses its tag.
Result<ParsedBook> parse(std::string_view bytes, std::string_view base, const HtmlSanitizer& sanitize,
                         const std::stop_token& stop) {
  auto broken = [] { return platform::unexpected(Error::ebook(kBroken)); };
  // The record count sits at 76 and the table starts at 78, eight bytes an entry with the offset
  // in the first four.
  if (bytes.size() < 78) return broken();
  PalmDb db{bytes, {}};
  uint32_t count = be(bytes, 76, 2);
  if (count == 0) return broken();
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = 78 + 8ull * i;
    if (at + 4 > bytes.size()) return broken();
    db.offsets.push_back(be(bytes, at, 4));
  }
  auto record0 = db.record(0);
  if (!record0 || record0->size() < 2) return broken();
  std::string_view r0 = *record0;
  uint32_t compression = be(r0, 0, 2);
  if (compression == 17480) return platform::unexpected(Error::ebook("该 MOBI 使用 HUFF/CDIC 压缩，暂不支持"));
  if ((compression != 1 && compression != 2) || r0.size() < 10) return broken();
  if (r0.size() >= 14 && be(r0, 12, 2) != 0) return platform::unexpected(Error::ebook("该电子书带 DRM 保护，无法导入"));

  uint32_t text_length = be(r0, 4, 4);
  uint32_t text_records = be(r0, 8, 2);
  // Each header field is read only if record 0 is long enough to hold it; otherwise its default
  // stands, such as UTF-8 or no first image.
  bool has_mobi = r0.size() >= 20 && r0.substr(16, 4) == "MOBI";
  std::string label = has_mobi && r0.size() >= 32 ? encoding_label(be(r0, 28, 4)) : "utf-8";
  uint32_t header_length = has_mobi && r0.size() >= 24 ? be(r0, 20, 4) : 0;
  // The extra-data flags exist only in headers long enough to hold them.
  uint16_t extra_flags =
      has_mobi && header_length >= 0xE4 && r0.size() >= 0xF4 ? static_cast<uint16_t>(be(r0, 0xF2, 2)) : 0;
  uint32_t first_image = 0;
  std::string title;
  if (r0.size() >= 92) {
    // Held in 64 bits so that the sum of two 32-bit values from the file cannot wrap and pass the
    // check.
    uint64_t offset = be(r0, 84, 4), length = be(r0, 88, 4);
    if (offset + length <= r0.size()) title = trim(decode_text(r0.substr(offset, length), label));
  }
  if (r0.size() >= 112) first_image = be(r0, 108, 4);

  std::string text;
  // The header's text length comes from the file. PalmDOC expands a byte to at most eight, so the records can
  // never fill more than eight times the file: that bounds what is reserved, whatever the header says.
  size_t budget = std::min<size_t>(size_t{text_length}, bytes.size() * 8) + 4096;
  text.reserve(budget);
  for (uint32_t k = 1; k <= text_records && text.size() < budget && !stop.stop_requested(); ++k) {
    auto record = db.record(k);
    if (!record) break;
    // The trailing entries are not part of the compressed text, so they must come off before
    // decompression.
    std::string_view data = strip_trailing_entries(*record, extra_flags);
    if (compression == 2)
      text += palmdoc_decompress(data, budget - text.size());
    else
      text.append(data.substr(0, budget - text.size()));
  }
  // The budget has 4096 bytes of slack: a header length of 10000 may collect up to 14096 bytes,
  // cut back to 10000 here.
  if (text.size() > text_length) text.resize(text_length);
  // Decoded only once joined, as a multibyte character may be split between two records.
  std::string decoded = decode_text(text, label);

  ParsedBook book;
  // Record number to file name, so a picture used by several tags is stored once.
  std::map<uint64_t, std::string> named;
  auto image_name = [&](uint64_t n) -> std::optional<std::string> {
    if (auto it = named.find(n); it != named.end()) return it->second;
    auto record = db.record(n);
    if (!record) return std::nullopt;
    std::string extension = sniff_image(*record);
    if (extension.empty()) return std::nullopt;
    std::string name = "img_" + std::to_string(n) + "." + extension;
    book.resources.push_back({name, std::string(*record), media_type_of(extension)});
    named.emplace(n, name);
    return name;
  };
  // Each <img> that names a record by its recindex becomes a plain image tag; one whose record holds no picture
  // goes.
  std::string with_images;
  with_images.reserve(decoded.size());
  // The scanner and its tags view `decoded`, which must stay unchanged until the last append.
  markup::Scanner scanner(decoded);
  // End of the part of `decoded` already dealt with. A tag skipped for want of a number leaves it
  // alone, so that tag is copied unchanged with the next stretch.
  size_t copied = 0;
  for (size_t at = 0; !stop.stop_requested();) {
    auto tag = scanner.next_tag("img", at);
    if (!tag) break;
    at = tag->end;
    auto value = markup::attribute(tag->text, "recindex");
    size_t digits = 0;
    while (value && digits < value->size() && (*value)[digits] >= '0' && (*value)[digits] <= '9') ++digits;
    if (digits == 0) continue;
    std::string_view number = value->substr(0, digits);
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    uint64_t n = 0;
    // Nineteen digits always fit in 64 bits; a longer number leaves `n` at 0, which names no
    // record.
    if (number.size() <= 19)
      for (char c : number) n = n * 10 + static_cast<uint64_t>(c - '0');
    // recindex counts image records from 1 at the first image record; some writers use the absolute number.
    std::optional<std::string> name;
    // With the first image at record 50, "00003" means record 52; record 3 is tried only if 52
    // holds no picture.
    if (n >= 1 && first_image != 0) name = image_name(first_image + n - 1);
    if (!name && n != 0) name = image_name(n);
    with_images.append(decoded, copied, tag->begin - copied);
    if (name) with_images += "<img src=\"" + std::string(base) + "/" + *name + "\" />";
    copied = tag->end;
  }
  // After a stop this also carries over the remaining image tags as they were.
  with_images.append(decoded, copied);

  // The cover is the first image record; the book's title is its full name alone, and it names no author.
  if (first_image != 0 && first_image < db.offsets.size())
    if (auto record = db.record(first_image))
      if (std::string extension = sniff_image(*record); !extension.empty())
        book.cover = {{std::string(*record), extension == "png" ? "image/png" : "image/jpeg"}};

  // Sanitizing comes last so that the tags built above pass through it too, and the plain text is
  // taken from its result.
  std::string html = sanitize(with_images);
  book.title = title;
  book.chapters.push_back({"", html, html_to_text(html)});
  return book;
}

}  // namespace tidewell_core::ebook::mobi
