#include "platform/zip/zip.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace zip = platform::zip;

namespace {

uint32_t crc32_of(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An entry as it is stored: the archive builder below writes whatever it is told, sizes and CRC included, so
// that the tests can lie to the reader.
struct RawEntry {
  std::string name;
  uint16_t method;
  std::string stored;  // the bytes after the local header
  uint32_t crc;
  uint32_t size;
  bool utf8 = true;        // general-purpose flag bit 11
  uint16_t flags = 0;      // further general-purpose flags
  std::string extra = {};  // the central directory's extra fields
};

RawEntry honest(std::string name, uint16_t method, std::string stored, std::string_view plain) {
  return {std::move(name), method, std::move(stored), crc32_of(plain), static_cast<uint32_t>(plain.size())};
}

std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, (e.utf8 ? 0x0800 : 0) | e.flags, 2);
    put(out, e.method, 2);
    put(out, 0, 2);
    put(out, 0x21, 2);
    put(out, e.crc, 4);
    put(out, e.stored.size(), 4);
    put(out, e.size, 4);
    put(out, e.name.size(), 2);
    put(out, 0, 2);
    out += e.name + e.stored;
    put(central, 0x02014b50, 4);
    put(central, (3 << 8) | 20, 2);
    put(central, 20, 2);
    put(central, (e.utf8 ? 0x0800 : 0) | e.flags, 2);
    put(central, e.method, 2);
    put(central, 0, 2);
    put(central, 0x21, 2);
    put(central, e.crc, 4);
    put(central, e.stored.size(), 4);
    put(central, e.size, 4);
    put(central, e.name.size(), 2);
    put(central, e.extra.size(), 2);
    put(central, 0, 6);
    put(central, 0, 4);  // external attributes
    put(central, offset, 4);
    central += e.name + e.extra;
  }
  uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, central.size(), 4);
  put(out, central_offset, 4);
  put(out, 0, 2);
  return out;
}

// Deflate bits go out least significant first; Huffman codes are sent most significant bit first.
struct BitWriter {
  std::string out;
  uint32_t buffer = 0;
  int count = 0;
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      buffer |= ((value >> i) & 1u) << count;
      if (++count == 8) flush_byte();
    }
  }
  void code(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
  }
  void flush_byte() {
    out.push_back(static_cast<char>(buffer));
    buffer = 0;
    count = 0;
  }
  void align() {
    if (count) flush_byte();
  }
};

uint32_t get(std::string_view data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

// Rewrites the declared uncompressed size of a one-entry archive, in both headers.
std::string patch_size(std::string archive, uint32_t claimed) {
  auto set = [&](size_t at) {
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  };
  set(22);
  set(archive.find(std::string("PK\x01\x02", 4)) + 24);
  return archive;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919 + i / 13) % 251);
  return s;
}

// A stored block of 40,000 bytes, then a fixed-code block holding one match that only Deflate64 can say:
// length 1000 (code 285 with 16 extra bits) from 40,000 back (distance code 30), then "Z".
std::string deflate64_stream() {
  BitWriter w;
  std::string head = pattern(40000);
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  put(w.out, head.size(), 2);
  put(w.out, head.size() ^ 0xFFFF, 2);
  w.out += head;
  w.bits(1, 1);
  w.bits(1, 2);
  w.code(0xC0 + (285 - 280), 8);
  w.bits(1000 - 3, 16);
  w.code(30, 5);
  w.bits(40000 - 32769, 14);
  w.code(0x30 + 'Z', 8);
  w.code(0, 7);  // end of block
  w.align();
  return w.out;
}

std::string deflate64_plain() {
  std::string head = pattern(40000);
  return head + head.substr(0, 1000) + "Z";
}

const std::string kXzStream(
    "\xfd\x37\x7a\x58\x5a\x00\x00\x01\x69\x22\xde\x36\x02\x00\x21\x01\x16\x00\x00\x00\x74\x2f\xe5\xa3"
    "\xe0\x00\x8b\x00\x29\x5d\x00\x2a\x1a\x48\x86\x70\x21\xa1\x4d\xc8\x2c\xfd\x3f\x06\xc8\x39\xcf\x4f"
    "\xa6\x13\x34\x3a\x2f\x2b\x11\xa6\xad\x6f\x0a\x4c\x66\x81\xa0\x1f\xfb\x9c\x40\x9c\xfc\x38\x00\x00"
    "\x00\x00\x00\x00\x34\xf8\x11\x1f\x00\x01\x41\x8c\x01\x00\x00\x00\xe2\x37\xfb\xcb\x3e\x30\x0d\x8b"
    "\x02\x00\x00\x00\x00\x01\x59\x5a",
    104);
const std::string kLzmaStream(
    "\x09\x14\x05\x00\x5d\x00\x00\x01\x00\x00\x2a\x1a\x48\x86\x70\x21\xa1\x4d\xc8\x2c\xfd\x3f\x06\xc8"
    "\x39\xcf\x4f\xa6\x13\x34\x3a\x2f\x2b\x11\xa6\xad\x6f\x0a\x4c\x66\x81\xa0\x1f\xfb\x9c\x40\x9d\x28"
    "\xc0\x1f\xff\xff\xeb\x1a\x20\x00",
    56);
const std::string kBzip2Stream(
    "\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x2d\x25\xc9\xf4\x00\x00\x0b\x93\x80\x40\x01\x04\x00\x2e"
    "\x27\xdc\x80\x20\x00\x70\x50\xd3\x4c\x00\x05\x55\x3d\x46\x26\xd2\x32\x69\x06\x8b\x12\x72\x50\xb9"
    "\x04\x12\x5c\xd1\x53\x65\x8a\x94\x2e\x60\xe4\x92\x4d\x10\x7a\x64\x93\xe3\x66\x0b\x19\x20\xd9\x07"
    "\xe2\xee\x48\xa7\x0a\x12\x05\xa4\xb9\x3e\x80",
    83);
const std::string kZstdStream(
    "\x28\xb5\x2f\xfd\x04\x68\x5d\x01\x00\x34\x02\x54\x69\x64\x65\x77\x65\x6c\x6c\x20\x72\x65\x61\x64"
    "\x73\x20\x63\x6f\x6d\x70\x72\x65\x73\x73\x65\x64\x20\x65\x6e\x74\x72\x69\x65\x73\x2e\x20\x01\x00"
    "\x33\x26\x55\x4f\xa1\x4f\xeb\x29",
    56);

const std::string kCompressedPlain = [] {
  std::string s;
  for (int i = 0; i < 4; ++i) s += "Tidewell reads compressed entries. ";
  return s;
}();

std::string write(const std::vector<std::pair<std::string, std::string>>& files, bool deflate = true) {
  zip::Writer writer;
  for (const auto& [name, data] : files) EXPECT_TRUE(writer.add(name, data, {deflate, 1700000000, 0100640}));
  auto bytes = writer.finish();
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
  return bytes ? *bytes : std::string();
}

}  // namespace

TEST(Zip, WrittenArchivesReadBack) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i) + " of a chapter\n";
  for (bool deflate : {true, false}) {
    std::string bytes =
        write({{"mimetype", "application/epub+zip"}, {"OEBPS/ch 1.xhtml", big}, {"空.txt", ""}}, deflate);
    auto reader = zip::Reader::open(bytes);
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(reader->entries().size(), 3u);
    EXPECT_EQ(reader->entries()[1].method, deflate ? zip::kDeflate : zip::kStored);
    EXPECT_EQ(reader->entries()[1].unix_mode(), 0100640u);
    EXPECT_FALSE(reader->entries()[1].is_symlink());
    EXPECT_EQ(*reader->read("OEBPS/ch 1.xhtml", big.size()), big);
    EXPECT_EQ(*reader->read("空.txt", 0), "");
    EXPECT_EQ(*reader->read("mimetype", 100), "application/epub+zip");
    EXPECT_EQ(reader->find("ch 1.xhtml"), nullptr);
    auto limited = reader->read("OEBPS/ch 1.xhtml", big.size() - 1);
    ASSERT_FALSE(limited);
    EXPECT_NE(limited.error().find("limit"), std::string::npos);
  }
}

TEST(Zip, ReadsEveryCompressionMethod) {
  struct Case {
    uint16_t method;
    std::string stored;
    std::string plain;
  };
  const Case cases[] = {
      {zip::kDeflate64, deflate64_stream(), deflate64_plain()},
      {zip::kXz, kXzStream, kCompressedPlain},
      {zip::kLzma, kLzmaStream, kCompressedPlain},
      {zip::kBzip2, kBzip2Stream, kCompressedPlain},
      {zip::kZstd, kZstdStream, kCompressedPlain},
      {zip::kStored, kCompressedPlain, kCompressedPlain},
  };
  for (const auto& c : cases) {
    std::string bytes = raw_zip({honest("a.bin", c.method, c.stored, c.plain)});
    auto reader = zip::Reader::open(bytes);
    ASSERT_TRUE(reader) << reader.error();
    auto data = reader->read("a.bin", 1 << 20);
    ASSERT_TRUE(data) << "method " << c.method << ": " << data.error();
    EXPECT_TRUE(*data == c.plain) << "method " << c.method;
  }
}

TEST(Zip, Deflate64DiffersFromDeflateOnlyWhereItShould) {
  // Plain deflate has no distance code 30: the same stream must fail there.
  EXPECT_FALSE(zip::inflate64(deflate64_stream(), 1 << 20, false));
  // And the shared code paths (dynamic blocks) agree with zlib's encoder: take a deflated entry's raw bytes.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i % 97) + (i % 5 ? " " : "\n");
  text += std::string(3000, 'x');
  std::string bytes = write({{"t.txt", text}});
  std::string raw = bytes.substr(30 + get(bytes, 26, 2) + get(bytes, 28, 2), get(bytes, 18, 4));
  auto plain = zip::inflate64(raw, text.size(), false);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(*plain == text);
}

TEST(Zip, HostileEntriesEndInErrors) {
  std::string zeros(1 << 20, '\0');
  std::string bomb = write({{"bomb", zeros}});
  struct Case {
    const char* what;
    std::string archive;
    uint64_t limit;
    const char* error;  // a part of the reader's text
  };
  const Case cases[] = {
      {"deflate bomb under a small declared size", patch_size(bomb, 100), 1 << 30, "beyond its declared size"},
      {"declared size over the limit", bomb, 1000, "limit"},
      {"Deflate64 bomb", raw_zip({{"a", zip::kDeflate64, deflate64_stream(), crc32_of(deflate64_plain()), 100}}),
       1 << 30, "declared size"},
      {"CRC mismatch", raw_zip({{"a", zip::kXz, kXzStream, 12345, static_cast<uint32_t>(kCompressedPlain.size())}}),
       1 << 20, "CRC"},
      {"truncated LZMA", raw_zip({honest("a", zip::kLzma, kLzmaStream.substr(0, 20), kCompressedPlain)}), 1 << 20,
       "LZMA"},
      {"encrypted entry", raw_zip({{"a", zip::kStored, "x", crc32_of("x"), 1, true, 1}}), 1 << 20, "encrypted"},
      {"unknown method", raw_zip({honest("a", 97, "x", "x")}), 1 << 20, "unsupported compression method"},
  };
  for (const auto& c : cases) {
    auto reader = zip::Reader::open(c.archive);
    ASSERT_TRUE(reader) << c.what << ": " << reader.error();
    auto data = reader->read(reader->entries()[0], c.limit);
    ASSERT_FALSE(data) << c.what;
    EXPECT_NE(data.error().find(c.error), std::string::npos) << c.what << ": " << data.error();
  }
  std::string good = write({{"a", "content"}});
  for (size_t cut : {size_t{0}, size_t{10}, good.size() / 2, good.size() - 1})
    EXPECT_FALSE(zip::Reader::open(std::string_view(good).substr(0, cut))) << cut;
}

TEST(Zip, NameRulesFlagUnportableArchives) {
  std::vector<RawEntry> entries = {
      honest("OEBPS/Ch.xhtml", 0, "a", "a"), honest("oebps/ch.xhtml", 0, "b", "b"), honest("STRASSE", 0, "c", "c"),
      honest("straße", 0, "d", "d"),         honest("OEBPS/Ch.xhtml", 0, "e", "e"), honest("../evil", 0, "f", "f"),
      honest("bad\xff.txt", 0, "g", "g"),    honest("ok/./fine.txt", 0, "h", "h"),
  };
  entries[6].utf8 = false;
  const std::string bytes = raw_zip(entries);  // the reader reads from it, so it must outlive the reader
  auto reader = zip::Reader::open(bytes);
  ASSERT_TRUE(reader) << reader.error();
  auto issues = zip::check_names(reader->entries());
  std::vector<std::pair<zip::NameProblem, std::string>> got;
  for (const auto& issue : issues) got.emplace_back(issue.problem, issue.name);
  std::vector<std::pair<zip::NameProblem, std::string>> want = {
      {zip::NameProblem::DuplicateFolded, "oebps/ch.xhtml"},  {zip::NameProblem::DuplicateFolded, "straße"},
      {zip::NameProblem::Duplicate, "OEBPS/Ch.xhtml"},        {zip::NameProblem::Unsafe, "../evil"},
      {zip::NameProblem::NotUtf8, reader->entries()[6].name},
  };
  EXPECT_EQ(got, want);
  // The first of two same-named entries is the one found.
  EXPECT_EQ(*reader->read("OEBPS/Ch.xhtml", 10), "a");

  struct Case {
    const char* name;
    bool enclosed;
  };
  const Case cases[] = {{"a/b.txt", true},      {"a/../b", true}, {"./a", true}, {"a/../../b", false},
                        {"/etc/passwd", false}, {"..", false},    {"", false},   {"a/b/../../..", false}};
  for (const auto& c : cases) EXPECT_EQ(zip::is_enclosed_name(c.name), c.enclosed) << c.name;
  EXPECT_FALSE(zip::is_enclosed_name(std::string("a\0b", 3)));
}

// libzip shows a NUL inside a name as a space; the raw name keeps the stored bytes, from memory and from a file.
TEST(Zip, RawNamesKeepANul) {
  const std::string nul("a\0b.txt", 7);
  const std::string bytes = raw_zip({honest("plain.txt", 0, "a", "a"), honest(nul, 0, "b", "b")});
  test_support::TempDir dir;
  { std::ofstream(dir / "nul.zip", std::ios::binary) << bytes; }
  auto from_memory = zip::Reader::open(bytes);
  auto from_file = zip::Reader::open_file(dir / "nul.zip");
  for (auto* reader : {&from_memory, &from_file}) {
    ASSERT_TRUE(*reader) << reader->error();
    const auto& entries = (*reader)->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].raw_name, "plain.txt");
    EXPECT_EQ(entries[1].raw_name, nul);
    auto issues = zip::check_names(entries);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].problem, zip::NameProblem::Unsafe);
    EXPECT_EQ(*(*reader)->read(entries[1], 10), "b");
  }
}

// A stored NUL is shown as a space, so a NUL-named entry placed first would be found, and read, in place of the
// entry that truly has the name with the space. No look-up ever finds it.
TEST(Zip, ANulNamedEntryIsNeverFoundForAnother) {
  const std::string bytes =
      raw_zip({honest(std::string("a\0b.txt", 7), 0, "hidden", "hidden"), honest("a b.txt", 0, "shown", "shown")});
  test_support::TempDir dir;
  { std::ofstream(dir / "pair.zip", std::ios::binary) << bytes; }
  auto from_memory = zip::Reader::open(bytes);
  auto from_file = zip::Reader::open_file(dir / "pair.zip");
  for (auto* reader : {&from_memory, &from_file}) {
    ASSERT_TRUE(*reader) << reader->error();
    EXPECT_EQ((*reader)->entries().size(), 2u);
    const auto* found = (*reader)->find("a b.txt");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index, 1u);
    EXPECT_EQ(*(*reader)->read("a b.txt", 10), "shown");
  }
  // Alone, it is found under no name at all.
  const std::string one = raw_zip({honest(std::string("a\0b.txt", 7), 0, "hidden", "hidden")});
  auto alone = zip::Reader::open(one);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(alone->find("a b.txt"), nullptr);
}

// An extra field can give an entry a name of another length (the Unicode path field, which libzip takes when its
// check value matches the name as libzip shows it). The raw name is still the stored bytes, so that a name field
// holding a NUL is seen, however the extra field names it.
TEST(Zip, RawNamesAreTheStoredBytesWhateverAnExtraFieldSays) {
  const std::string nul("a\0\0b.txt", 8);
  auto unicode_path = [](std::string_view shown, std::string_view other) {
    std::string field;
    put(field, 0x7075, 2);
    put(field, 5 + other.size(), 2);
    field.push_back(1);
    put(field, crc32_of(shown), 4);
    field += other;
    return field;
  };
  RawEntry renamed = honest(nul, 0, "b", "b");
  renamed.extra = unicode_path("a  b.txt", "a b.txt");
  RawEntry plain = honest("c.txt", 0, "c", "c");
  plain.extra = unicode_path("c.txt", "c.txt");
  const std::string bytes = raw_zip({renamed, plain});
  test_support::TempDir dir;
  { std::ofstream(dir / "renamed.zip", std::ios::binary) << bytes; }
  auto from_memory = zip::Reader::open(bytes);
  auto from_file = zip::Reader::open_file(dir / "renamed.zip");
  for (auto* reader : {&from_memory, &from_file}) {
    ASSERT_TRUE(*reader) << reader->error();
    const auto& entries = (*reader)->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a b.txt");
    EXPECT_EQ(entries[0].raw_name, nul);
    EXPECT_EQ(entries[1].raw_name, "c.txt");
    auto issues = zip::check_names(entries);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].problem, zip::NameProblem::Unsafe);
  }
}

// An end record may carry a comment, and a comment may hold a second directory with an end record of its own.
// libzip reads the first, a walk from the end finds the second: two readings of one file. Such an archive is
// refused, and one with an honest comment still reads.
TEST(Zip, AnArchiveWithTwoEndRecordsIsRefused) {
  const std::string nul("a\0b.js", 6);
  std::string one = raw_zip({honest(nul, 0, "x", "x")});
  // The first archive's end record, the last 22 bytes, is given a comment: a directory naming "c d.js" and an end
  // record that points at it and reaches the end of the file.
  std::string other = raw_zip({honest("c d.js", 0, "x", "x")});
  size_t other_directory = other.size() - 22 - (46 + 6);
  std::string comment = other.substr(other_directory, 46 + 6);
  std::string end = other.substr(other.size() - 22);
  uint32_t at = static_cast<uint32_t>(one.size());  // where the comment begins
  for (int i = 0; i < 4; ++i) end[16 + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
  comment += end;
  std::string two = one.substr(0, one.size() - 2);
  put(two, comment.size(), 2);
  two += comment;
  std::string honest_comment = one.substr(0, one.size() - 2);
  put(honest_comment, 5, 2);
  honest_comment += "notes";

  test_support::TempDir dir;
  { std::ofstream(dir / "two.zip", std::ios::binary) << two; }
  { std::ofstream(dir / "honest.zip", std::ios::binary) << honest_comment; }
  auto from_memory = zip::Reader::open(two);
  auto from_file = zip::Reader::open_file(dir / "two.zip");
  for (auto* reader : {&from_memory, &from_file}) {
    ASSERT_FALSE(*reader);
    EXPECT_EQ(reader->error(), "more than one end of central directory record");
  }
  auto plain = zip::Reader::open(honest_comment);
  auto plain_file = zip::Reader::open_file(dir / "honest.zip");
  for (auto* reader : {&plain, &plain_file}) {
    ASSERT_TRUE(*reader) << reader->error();
    EXPECT_EQ((*reader)->entries().at(0).raw_name, nul);
  }
}

namespace {

// The DOS time and date of the first local header.
std::pair<uint16_t, uint16_t> first_entry_time(const std::string& archive) {
  auto at = [&](size_t i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(archive[i]) |
                                 (static_cast<unsigned char>(archive[i + 1]) << 8));
  };
  return archive.size() > 14 ? std::pair<uint16_t, uint16_t>{at(10), at(12)} : std::pair<uint16_t, uint16_t>{0, 0};
}

}  // namespace

// Entries carry the UTC time of day whatever the local zone, from either writer.
TEST(ZipWriter, EntryTimesAreUtcInEveryZone) {
  // Eight hours east of UTC, without the zone database; the zone the test found comes back on every way out.
  struct Zone {
    std::optional<std::string> kept;
    Zone() {
      if (const char* tz = std::getenv("TZ")) kept = tz;
      ::setenv("TZ", "CST-8", 1);
      ::tzset();
    }
    ~Zone() {
      if (kept)
        ::setenv("TZ", kept->c_str(), 1);
      else
        ::unsetenv("TZ");
      ::tzset();
    }
  } zone;
  const int64_t moment = 1'700'000'000;  // 2023-11-14 22:13:20 UTC, 06:13:20 the next day in Shanghai
  const uint16_t time = (22 << 11) | (13 << 5) | (20 / 2), date = ((2023 - 1980) << 9) | (11 << 5) | 14;

  zip::Writer memory;
  ASSERT_TRUE(memory.add("a", "x", {true, moment, 0100644}));
  auto bytes = memory.finish();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(first_entry_time(*bytes), std::make_pair(time, date));

  test_support::TempDir dir;
  auto path = dir / "a.zip";
  {
    auto file = zip::FileWriter::create(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->add("a", "x", {true, moment, 0100644}));
    ASSERT_TRUE(file->finish());
  }
  std::ifstream in(path, std::ios::binary);
  std::string streamed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(first_entry_time(streamed), std::make_pair(time, date));
}
