#include "core/ebook/mobi.hpp"

#include <gtest/gtest.h>

using namespace tidewell_core::ebook;

namespace {

const HtmlSanitizer kAsIs = [](std::string_view html) { return std::string(html); };

void set_be(std::string& s, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}

std::string be(uint32_t value, int width) {
  std::string s(width, '\0');
  set_be(s, 0, value, width);
  return s;
}

std::string palm_db(const std::vector<std::string>& records) {
  std::string out(78, '\0');
  out.replace(0, 4, "Test");
  out.replace(60, 8, "BOOKMOBI");
  set_be(out, 76, static_cast<uint32_t>(records.size()), 2);
  uint32_t offset = static_cast<uint32_t>(78 + 8 * records.size() + 2);
  for (size_t i = 0; i < records.size(); ++i) {
    out += be(offset, 4) + be(static_cast<uint32_t>(2 * i), 4);
    offset += static_cast<uint32_t>(records[i].size());
  }
  out += std::string(2, '\0');
  for (const auto& r : records) out += r;
  return out;
}

struct Header {
  uint16_t compression = 2;
  uint32_t text_length = 0;
  uint16_t text_records = 0;
  uint16_t encryption = 0;
  uint32_t first_image = 0;
  uint16_t extra_flags = 0;
  std::string title;
  // EXTH records, which the reader leaves unread.
  std::string author;
  std::string updated_title;
  std::optional<uint32_t> cover_offset;
};

std::string record0(const Header& h) {
  std::string r(16 + 0xE8, '\0');
  set_be(r, 0, h.compression, 2);
  set_be(r, 4, h.text_length, 4);
  set_be(r, 8, h.text_records, 2);
  set_be(r, 10, 4096, 2);
  set_be(r, 12, h.encryption, 2);
  r.replace(16, 4, "MOBI");
  set_be(r, 20, 0xE8, 4);
  set_be(r, 24, 2, 4);
  set_be(r, 28, 65001, 4);
  set_be(r, 108, h.first_image, 4);
  set_be(r, 128, 0x40, 4);
  set_be(r, 0xF2, h.extra_flags, 2);
  std::string records;
  int count = 0;
  if (!h.author.empty()) records += be(100, 4) + be(8 + h.author.size(), 4) + h.author, ++count;
  if (!h.updated_title.empty()) records += be(503, 4) + be(8 + h.updated_title.size(), 4) + h.updated_title, ++count;
  if (h.cover_offset) records += be(201, 4) + be(12, 4) + be(*h.cover_offset, 4), ++count;
  r += "EXTH" + be(12 + records.size(), 4) + be(count, 4) + records;
  set_be(r, 84, static_cast<uint32_t>(r.size()), 4);
  set_be(r, 88, static_cast<uint32_t>(h.title.size()), 4);
  return r + h.title + std::string(4, '\0');
}

const std::string kJpeg = "\xFF\xD8\xFF\xE0 a jpeg";
const std::string kPng = "\x89PNG\r\n\x1a\n a png";

// Two PalmDOC text records, each followed by a multibyte entry (flag bit 0) and one trailing entry (bit 1)
// whose size sits backwards in its last byte; then two image records. Its EXTH block names an author, another
// title and the second image as the cover.
std::string sample_book(const std::string& title = "Sample Title") {
  std::string text1 = "<html><body><p>First part. ";
  std::string text2 =
      "Second \x02\xC3\xA9 <img recindex=\"00001\"> and <IMG alt=\"\" RECINDEX=2 alt=x> gone"
      "<img recindex=\"9\"> also <img recindex=\"4\"></p></body></html>";
  size_t expanded = text1.size() + text2.size() - 1;  // the run byte \x02 is not text
  Header h;
  h.text_length = static_cast<uint32_t>(expanded);
  h.text_records = 2;
  h.first_image = 3;
  h.extra_flags = 0x3;
  h.title = title;
  h.author = "Ann Author";
  h.updated_title = "Updated Title";
  h.cover_offset = 1;
  std::string trailing =
      "Q\x01"
      "XYZ\x84";
  return palm_db({record0(h), text1 + trailing, text2 + trailing, kJpeg, kPng});
}

}  // namespace

TEST(MobiReader, AssemblesTextImagesAndMetadata) {
  auto book = mobi::parse(sample_book(), "B", kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  EXPECT_EQ(book->title, "Sample Title");
  EXPECT_EQ(book->author, "") << "a MOBI book names no author";
  ASSERT_EQ(book->chapters.size(), 1u);
  EXPECT_EQ(book->chapters[0].title, "");
  EXPECT_EQ(book->chapters[0].html,
            "<html><body><p>First part. Second é <img src=\"B/img_3.jpg\" /> and <img src=\"B/img_4.png\" /> gone"
            " also <img src=\"B/img_4.png\" /></p></body></html>");
  EXPECT_EQ(book->chapters[0].text, "First part. Second é and gone also");
  ASSERT_EQ(book->resources.size(), 2u);
  EXPECT_EQ(book->resources[0].path, "img_3.jpg");
  EXPECT_EQ(book->resources[0].bytes, kJpeg);
  EXPECT_EQ(book->resources[1].media_type, "image/png");
  ASSERT_TRUE(book->cover) << "the first image record is the cover";
  EXPECT_EQ(book->cover->first, kJpeg);
  EXPECT_EQ(book->cover->second, "image/jpeg");

  // Without a full name the title stays empty, whatever the EXTH block says; the import then takes the file
  // name.
  auto untitled = mobi::parse(sample_book("  "), "B", kAsIs);
  ASSERT_TRUE(untitled) << untitled.error().display();
  EXPECT_EQ(untitled->title, "");
}

TEST(MobiReader, RefusesDamagedAndProtectedBooks) {
  const std::string broken = "MOBI 文件结构不完整或已损坏";
  Header drm;
  drm.encryption = 2;
  Header odd;
  odd.compression = 3;
  std::string cut = palm_db({record0({}), "text"});
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"77 bytes", std::string(77, '\0'), broken},
      {"no records", palm_db({}), broken},
      {"record list cut off", cut.substr(0, 78 + 8 + 2), broken},
      {"HUFF/CDIC", palm_db({be(17480, 2)}), "该 MOBI 使用 HUFF/CDIC 压缩，暂不支持"},
      {"DRM", palm_db({record0(drm), "text"}), "该电子书带 DRM 保护，无法导入"},
      {"compression 3", palm_db({record0(odd), "text"}), broken},
      {"record 0 of 9 bytes", palm_db({std::string("\x00\x01", 2) + std::string(7, '\0')}), broken},
  };
  for (const auto& c : cases) {
    auto book = mobi::parse(c.bytes, "B", kAsIs);
    ASSERT_FALSE(book) << c.what;
    EXPECT_EQ(book.error().display(), "电子书导入失败: " + c.reason) << c.what;
  }
  // A text length far beyond the file is bounded by what the records hold, not trusted.
  Header huge;
  huge.text_length = 0xFFFFFFF0u;
  huge.text_records = 1;
  auto book = mobi::parse(palm_db({record0(huge), "tiny text here"}), "B", kAsIs);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->chapters[0].text, "tiny text here");
}

TEST(MobiReader, PalmDocDecompression) {
  struct Case {
    std::string record;
    std::string expanded;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\x03\xC3\xA9z", "\xC3\xA9z"},
      {"\xE1", " a"},
      // "abcd" then a pair: distance 4, length 3+2.
      {"abcd" + std::string("\x80\x22", 2), "abcdabcda"},
      {"ab" + std::string("\x80\x42", 2), "ab"},  // distance 8 reaches before the output: nothing
      {"ab\x80", "ab"},                           // a pair byte at the very end ends the record
      {"\x05"
       "ab",
       "ab"},  // a run longer than the record copies what is there
  };
  for (const auto& c : cases) EXPECT_EQ(mobi::palmdoc_decompress(c.record, 1 << 20), c.expanded) << c.record;
}

TEST(MobiReader, StripsExactlyTheDeclaredTrailingEntries) {
  const std::string three = std::string("textQ\x01") + "XYZ\x84" + "AB\x83";
  struct Case {
    std::string record;
    uint16_t flags;
    std::string kept;
  };
  const Case cases[] = {
      {"text\x03", 0, "text\x03"},  // no flags: a last byte with low bits 11 is text, not an entry
      {"textQ\x01", 1, "text"},
      {"textXYZ\x84", 2, "text"},
      {three, 0x7, "text"},  // bits 2 and 1 come off outermost first, the multibyte entry last
      {three, 0x4, std::string("textQ\x01") + "XYZ\x84"},
      {"\x84", 2, ""},  // an entry longer than the record leaves nothing, and reads nothing outside it
  };
  for (const auto& c : cases) EXPECT_EQ(mobi::strip_trailing_entries(c.record, c.flags), c.kept) << c.record;
}

TEST(MobiReader, ImageTagsWithoutARecordTakeOnePass) {
  // Each opening once took minutes: every <img> without a recindex was tried up to the end of the text.
  auto repeat = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string openings[] = {
      repeat("<img alt=x ", 30'000) + ">",
      repeat("<img alt=\"", 30'000),
      repeat("<IMG src=a.png>", 30'000),
      repeat("<img ", 60'000),
  };
  for (const auto& opening : openings) {
    std::string text = "<p>Before <img recindex=\"1\"> " + opening + " after</p>";
    Header h;
    h.compression = 1;
    h.text_length = static_cast<uint32_t>(text.size());
    h.text_records = 1;
    h.first_image = 2;
    auto book = mobi::parse(palm_db({record0(h), text, kJpeg}), "B", kAsIs);
    ASSERT_TRUE(book) << book.error().display();
    const std::string& html = book->chapters[0].html;
    EXPECT_TRUE(html.starts_with("<p>Before <img src=\"B/img_2.jpg\" /> ")) << html.substr(0, 80);
    EXPECT_EQ(html.size(), text.size() - std::string("<img recindex=\"1\">").size() +
                               std::string("<img src=\"B/img_2.jpg\" />").size());
    ASSERT_EQ(book->resources.size(), 1u);
  }
}

TEST(MobiReader, ReadsRecindexAsAnAttribute) {
  struct Case {
    std::string tag, html;
  };
  const Case cases[] = {
      {"<img recindex=\"00001\">", "<img src=\"B/img_2.jpg\" />"},
      {"<IMG alt='a > b' RECINDEX=1 x>", "<img src=\"B/img_2.jpg\" />"},
      {"<img recindex='1'/>", "<img src=\"B/img_2.jpg\" />"},
      {"<img recindex=\"9\">", ""},
      {"<img recindex=\"0\">", ""},
      // Only the attribute counts, not the same word inside another one's value.
      {"<img alt=\"recindex=1\">", "<img alt=\"recindex=1\">"},
      {"<imgx recindex=1>", "<imgx recindex=1>"},
  };
  for (const auto& c : cases) {
    std::string text = "<p>" + c.tag + "</p>";
    Header h;
    h.compression = 1;
    h.text_length = static_cast<uint32_t>(text.size());
    h.text_records = 1;
    h.first_image = 2;
    auto book = mobi::parse(palm_db({record0(h), text, kJpeg}), "B", kAsIs);
    ASSERT_TRUE(book) << book.error().display();
    EXPECT_EQ(book->chapters[0].html, "<p>" + c.html + "</p>") << c.tag;
  }
}

TEST(MobiReader, AStopRequestEndsTheReading) {
  std::stop_source stop;
  stop.request_stop();
  auto book = mobi::parse(sample_book(), "B", kAsIs, stop.get_token());
  ASSERT_TRUE(book) << book.error().display();
  EXPECT_TRUE(book->resources.empty());
  EXPECT_EQ(book->chapters[0].text, "");
}
