/*
 * Writes zip archives to memory and to files, then reads them back whole through read() and in
 * chunks through copy(). The failure tests damage an archive, stop a copy from its sink, and break
 * a writer midway. Content comes from a fixed seed, so a failure repeats with the same bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/zip/zip.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace zip = platform::zip;

namespace {

using test_support::read_file;
using test_support::write_file;

// Several 64 KiB chunks, half of it incompressible, so deflate output and input run at different paces.
std::string mixed(size_t size) {
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) out += (out.size() / 70000) % 2 ? std::string(1, static_cast<char>(random())) : "repeat ";
  // The last piece can overshoot the requested size. For 300000 the content alternates roughly
  // every 70000 bytes: text, random, text, random, text.
  out.resize(size);
  return out;
}

// Passes the entry's own size as the limit, so a copy of exactly that many bytes has to be
// allowed.
std::string read_all(const zip::Reader& reader, const zip::Entry& entry) {
  std::string out;
  auto done = reader.copy(
      entry,
      [&](std::string_view chunk) -> platform::Expected<void, std::string> {
        out.append(chunk);
        return {};
      },
      entry.size);
  EXPECT_TRUE(done) << done.error();
  return out;
}

}  // namespace

TEST(ZipStream, FileArchivesReadBackFromMemoryAndFromTheFile) {
  test_support::TempDir dir;
  std::string big = mixed(300000);
  write_file(dir / "book.epub", big);
  auto writer = zip::FileWriter::create(dir / "a.zip");
  ASSERT_TRUE(writer) << writer.error();
  struct Case {
    std::string name, data;
    bool deflate, from_file;
  };
  // The cases cover deflated and stored entries, added from memory and from a file, with empty
  // data and a name beyond ASCII. Entries must come back in this order.
  std::vector<Case> cases = {
      {"manifest.json", "{\n  \"a\": 1\n}", true, false},
      {"data.db", big, true, true},
      {"ebooks/书/book.epub", big, false, true},
      {"empty", "", true, false},
      {"empty-stored", "", false, false},
  };
  for (const auto& c : cases) {
    zip::WriteOptions options{c.deflate, 1700000000, 0100644};
    auto added =
        c.from_file ? writer->add_file(c.name, dir / "book.epub", options) : writer->add(c.name, c.data, options);
    ASSERT_TRUE(added) << c.name << ": " << added.error();
  }
  // An archive can be opened only after this, since the central directory comes after the entries.
  ASSERT_TRUE(writer->finish());
  EXPECT_FALSE(zip::FileWriter::create(dir / "a.zip")) << "an existing file is never reused";

  std::string bytes = read_file(dir / "a.zip");
  auto in_memory = zip::Reader::open(bytes);
  auto from_file = zip::Reader::open_file(dir / "a.zip");
  for (const zip::Reader* reader : {&*in_memory, &*from_file}) {
    ASSERT_EQ(reader->entries().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& entry = reader->entries()[i];
      EXPECT_EQ(entry.name, cases[i].name);
      EXPECT_EQ(entry.method, cases[i].deflate ? zip::kDeflate : zip::kStored) << entry.name;
      EXPECT_EQ(entry.unix_mode(), 0100644u);
      EXPECT_EQ(*reader->read(entry, entry.size), cases[i].data) << entry.name;
      EXPECT_EQ(read_all(*reader, entry), cases[i].data) << entry.name;
    }
  }
}

TEST(ZipStream, CopyRefusesWhatReadRefuses) {
  test_support::TempDir dir;
  zip::Writer writer;
  ASSERT_TRUE(writer.add("a", mixed(100000), {false, 1700000000, 0100644}));
  std::string good = *writer.finish();
  // The stored bytes start right after the 30-byte local header and the one-byte name.
  std::string flipped = good;
  // Flips one bit at offset 5000 of the data. The directory stays intact, so opening succeeds and
  // the damage shows when the entry is copied.
  flipped[31 + 5000] ^= 1;
  write_file(dir / "flipped.zip", flipped);
  auto reader = zip::Reader::open_file(dir / "flipped.zip");
  ASSERT_TRUE(reader) << reader.error();
  auto ignore = [](std::string_view) -> platform::Expected<void, std::string> { return {}; };
  EXPECT_FALSE(reader->copy(reader->entries()[0], ignore, UINT64_MAX)) << "CRC mismatch";
  EXPECT_FALSE(reader->copy(reader->entries()[0], ignore, 99999)) << "over the limit";

  write_file(dir / "good.zip", good);
  auto intact = zip::Reader::open_file(dir / "good.zip");
  int calls = 0;
  auto stop = [&](std::string_view) -> platform::Expected<void, std::string> {
    ++calls;
    return platform::unexpected(std::string("disk full"));
  };
  auto stopped = intact->copy(intact->entries()[0], stop, UINT64_MAX);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "disk full");
  // The entry's 100000 bytes exceed one 64 KiB chunk, so a copy that ignored the sink's failure
  // would call it again.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(zip::Reader::open_file(dir / "missing.zip"));
}

TEST(ZipStream, FailedEntrySpendsTheWriter) {
  test_support::TempDir dir;
  auto writer = zip::FileWriter::create(dir / "b.zip");
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->add_file("gone", dir / "no-such-file"));
  // This entry is valid by itself; it is refused because the earlier failure ended the writer, and
  // finish() must not complete the archive either.
  EXPECT_FALSE(writer->add("later", "x"));
  EXPECT_FALSE(writer->finish());
}
