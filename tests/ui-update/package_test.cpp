/*
 * Runs package verification on good packages and on altered ones, and compares error texts, so the
 * tests also pin which check comes first. Archives come from the shared helpers or from a variant
 * that stores entries uncompressed. Where the writer would not produce a wanted fault, the
 * finished bytes are overwritten in place, which keeps the archive's length and so its other
 * offsets right.
 */
#include "ui-update/package.hpp"

#include <gtest/gtest.h>

#include "platform/zip/zip.hpp"
#include "tests/support/ui_package.hpp"

namespace {

using namespace test_support;
namespace pkg = quillmoor_ui_update::package;

TEST(UiPackage, AcceptsSignedPackageAndServesItsFiles) {
  Signer signer;
  // The default spec admits shells from 0.2.0 up to 0.9.0, so 0.2.3 lies inside the range.
  auto verified = pkg::verify_package(build_package(signer, {}), signer.public_key_text(), "0.2.3", 1);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->manifest.revision, 1u);
  EXPECT_EQ(verified->assets.at("index.html"), "<html>pkg</html>");
  // Only the two listed files count as assets; manifest.json and manifest.sig are not among them.
  EXPECT_EQ(verified->assets.size(), 2u);
}

TEST(UiPackage, RefusesTamperedOrForeignPackages) {
  Signer signer, other;
  PackageSpec spec;
  std::string manifest = manifest_json(spec);
  std::string sig = signer.sign_text(manifest);
  // Starts from a correct package and replaces or adds entries. Manifest and signature are not
  // made again, so each case differs from a good package only in what it passes here.
  auto with = [&](std::map<std::string, std::string> changes) {
    std::map<std::string, std::string> entries = spec.files;
    entries["manifest.json"] = manifest;
    entries["manifest.sig"] = sig;
    for (auto& [k, v] : changes) entries[k] = v;
    return build_zip(entries);
  };
  std::string flipped_manifest = manifest;
  // Byte 5 is the "s" of "schema", after the brace, the line feed, two spaces and a quote. It
  // turns into "r", yet the expected error is about the signature, so that is checked before the
  // fields are.
  flipped_manifest[5] ^= 1;
  std::string flipped_sig = sig;
  // Swaps in another letter of the Base32 alphabet, so the text still decodes to 64 bytes and
  // fails in the verification itself, not in the decoding.
  flipped_sig[10] = flipped_sig[10] == 'A' ? 'B' : 'A';
  // The identity point: a small-order key that a lax verifier accepts with a forged signature.
  std::string small_order = quillmoor_ui_update::base32_encode(std::string("\x01", 1) + std::string(31, '\0'));
  // This package and the next are built and signed with the right key, so what refuses them is the
  // path rule and the size limit, not the signature.
  PackageSpec escaping = spec;
  escaping.files["../evil.js"] = "x";
  PackageSpec big = spec;
  // 63 MiB of one letter deflates to very little, so the limit has to look at the expanded size.
  big.files["bomb.bin"] = std::string(63 * 1024 * 1024, 'a');

  // The changed asset "runX)" is as long as "run()", so only its digest can give it away. A
  // 64-byte signature takes 103 Base32 characters; a line feed makes 104, which is refused as too
  // large before any decoding.
  struct Case {
    const char* name;
    std::string bytes;
    std::string key;
    std::string error;
  } cases[] = {
      {"manifest byte", with({{"manifest.json", flipped_manifest}}), signer.public_key_text(), "invalid signature"},
      {"signature byte", with({{"manifest.sig", flipped_sig}}), signer.public_key_text(), "invalid signature"},
      {"asset byte", with({{"app.js", "runX)"}}), signer.public_key_text(), "asset digest mismatch: app.js"},
      {"extra entry", with({{"more.js", "1"}}), signer.public_key_text(), "extra or missing ZIP assets"},
      {"signature with line feed", with({{"manifest.sig", sig + "\n"}}), signer.public_key_text(),
       "expanded size exceeds limit"},
      {"wrong key", with({}), other.public_key_text(), "invalid signature"},
      {"small-order key", with({}), small_order, "invalid signature"},
      {"no key configured", with({}), "", "no update public key is configured in this build"},
      {"escaping entry", build_package(signer, escaping), signer.public_key_text(), "invalid asset path: ../evil.js"},
      {"compression bomb", build_package(signer, big), signer.public_key_text(), "expanded size exceeds limit"},
      {"not a zip", std::string(40, 'x'), signer.public_key_text(), "invalid ZIP end record"},
  };
  for (const auto& c : cases) {
    auto result = pkg::verify_package(c.bytes, c.key, "0.2.3", 1);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// The helpers keep entries in a map, which can't hold one name twice. The second file is therefore
// written under a name of equal length and renamed in the finished archive.
TEST(UiPackage, RefusesDuplicateEntries) {
  Signer signer;
  PackageSpec spec;
  spec.files = {{"index.html", "a"}, {"indexQhtml", "b"}};
  std::string zip = build_package(signer, spec);
  // Rename the second entry in its local and central headers (the manifest is deflated, so untouched).
  for (size_t at = zip.find("indexQhtml"); at != std::string::npos; at = zip.find("indexQhtml", at + 1))
    zip[at + 5] = '.';
  auto result = pkg::verify_package(zip, signer.public_key_text(), "0.2.3", 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "duplicate ZIP entries");
}

// A NUL inside a stored name is judged on the stored bytes, not on the name the archive reader makes of it.
TEST(UiPackage, RefusesANameWhoseStoredBytesHoldANul) {
  Signer signer;
  PackageSpec spec;
  spec.files = {{"index.html", "a"}, {"a b.js", "b"}};
  std::string zip = build_package(signer, spec);
  // The space is overwritten in place, so name lengths and header offsets stay as the writer
  // recorded them.
  for (size_t at = zip.find("a b.js"); at != std::string::npos; at = zip.find("a b.js", at + 1)) zip[at + 1] = '\0';
  auto result = pkg::verify_package(zip, signer.public_key_text(), "0.2.3", 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid asset path: a b.js");
}

// The lower bound is inside the range and the upper bound is not. 0.2.3+5 ranks above 0.2.3 and
// 0.2.4-rc.1 below 0.2.4, so both are accepted by a range from 0.2.3 to 0.2.4.
TEST(UiPackage, ShellRangeAndVersionOrder) {
  Signer signer;
  PackageSpec spec;
  spec.min_shell = "0.2.3";
  spec.max_shell = "0.2.4";
  std::string bytes = build_package(signer, spec);
  struct Case {
    const char* shell;
    bool ok;
  } cases[] = {{"0.2.3", true}, {"0.2.4", false}, {"0.2.3+5", true}, {"0.2.4-rc.1", true}, {"0.2.2", false}};
  for (const auto& c : cases)
    EXPECT_EQ(bool(pkg::verify_package(bytes, signer.public_key_text(), c.shell, 1)), c.ok) << c.shell;
  // Build numbers compare by value, so +2 comes before +10, where a text comparison would reverse
  // them.
  auto a = quillmoor_ui_update::parse_semver("1.4.0+2"), b = quillmoor_ui_update::parse_semver("1.4.0+10");
  EXPECT_TRUE(*a < *b);
  EXPECT_FALSE(quillmoor_ui_update::parse_semver("v1.0.0"));
  EXPECT_FALSE(quillmoor_ui_update::parse_semver("01.0.0"));
}

// Reads a little-endian number of up to 4 bytes, last byte first: 0x34 0x12 gives 0x1234. The cast
// to unsigned char keeps bytes from 0x80 up from spreading their sign over the higher bits.
uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// The inverse of le: overwrites the bytes in place, lowest first, and drops whatever of v does not
// fit.
void put(std::string& b, size_t at, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where an entry's central directory record and its local header begin.
std::pair<size_t, size_t> headers_of(const std::string& zip, std::string_view name) {
  // In a central directory record the name's length is at offset 28, the offset of the local
  // header at 42, and the name itself starts at 46.
  const std::string central("PK\x01\x02", 4);
  for (size_t at = zip.find(central); at != std::string::npos; at = zip.find(central, at + 1))
    if (zip.compare(at + 46, le(zip, at + 28, 2), name) == 0) return {at, le(zip, at + 42, 4)};
  ADD_FAILURE() << "no entry " << name;
  // ADD_FAILURE marks the test as failed but lets it run on, so the caller still needs a pair.
  return {0, 0};
}

// A package whose entries are stored, so that their headers can be changed by hand.
std::string stored_package(const Signer& signer, const std::map<std::string, std::string>& listed,
                           const std::map<std::string, std::string>& archived) {
  // The manifest describes the listed files while the ZIP holds the archived ones; passing two
  // different maps gives a correctly signed manifest that disagrees with the content.
  PackageSpec spec;
  spec.files = listed;
  std::string manifest = manifest_json(spec);
  platform::zip::Writer writer;
  platform::zip::WriteOptions stored{.deflate = false};
  EXPECT_TRUE(writer.add("manifest.json", manifest, stored));
  EXPECT_TRUE(writer.add("manifest.sig", signer.sign_text(manifest), stored));
  for (const auto& [name, data] : archived) EXPECT_TRUE(writer.add(name, data, stored));
  return *writer.finish();
}

TEST(UiPackage, ReadsEntriesAsTheFormatDefinesThem) {
  Signer signer, other;
  const std::map<std::string, std::string> files = {{"index.html", "<html></html>"}, {"caf\xc3\xa9.js", "run()"}};
  std::string good = stored_package(signer, files, files);
  // The unaltered package must pass, or the refusals below would prove nothing about the edits.
  ASSERT_TRUE(pkg::verify_package(good, signer.public_key_text(), "0.2.3", 1));

  // Without flag bit 11 a name is code page 437, even when its bytes would make sense as UTF-8.
  std::string unflagged = good;
  auto [central, local] = headers_of(unflagged, "caf\xc3\xa9.js");
  // The flags are at offset 8 of the central record and at 6 of the local header. Both copies are
  // cleared, so that the two headers still agree.
  put(unflagged, central + 8, 2, le(unflagged, central + 8, 2) & ~0x0800u);
  put(unflagged, local + 6, 2, le(unflagged, local + 6, 2) & ~0x0800u);

  // A damaged local header is refused while the entries are opened, before the signature is looked at.
  std::string damaged = stored_package(signer, files, files);
  damaged[headers_of(damaged, "index.html").second] = 'X';
  // The same bytes go with a foreign key in the table: if the signature were checked first, the
  // error would be "invalid signature".
  std::string damaged_foreign = damaged;
  std::string overlong = stored_package(signer, files, files);
  put(overlong, headers_of(overlong, "index.html").second + 28, 2, 0xFFFF);  // extra field past the end

  // Content that ends before its declared size, with the CRC-32 of what is there.
  std::map<std::string, std::string> longer = files;
  // The manifest promises 10 bytes for this file, and the archive stores the 5 bytes of "run()".
  longer["caf\xc3\xa9.js"] = "run()12345";
  std::string shorter = stored_package(signer, longer, files);
  auto [c2, l2] = headers_of(shorter, "caf\xc3\xa9.js");
  // The uncompressed size is at offset 24 of the central record and at 22 of the local header.
  // Both now say 10, as the manifest does, so only the content really read shows the difference.
  put(shorter, c2 + 24, 4, 10);
  put(shorter, l2 + 22, 4, 10);

  struct Case {
    const char* name;
    std::string bytes;
    std::string key;
    std::string error;
  } cases[] = {
      {"unflagged UTF-8 name", unflagged, signer.public_key_text(), "missing asset: caf\xc3\xa9.js"},
      {"damaged local header", damaged, signer.public_key_text(), "invalid local file header"},
      {"damaged local header, foreign key", damaged_foreign, other.public_key_text(), "invalid local file header"},
      {"local header lengths past the end", overlong, other.public_key_text(),
       "entry data runs past the end of the archive"},
      {"shorter than declared", shorter, signer.public_key_text(), "asset size mismatch: caf\xc3\xa9.js"},
  };
  for (const auto& c : cases) {
    auto result = pkg::verify_package(c.bytes, c.key, "0.2.3", 1);
    // An accepted package becomes the text "accepted", so a wrong pass shows up as a plain
    // mismatch with the case's name.
    EXPECT_EQ(result ? std::string("accepted") : result.error(), c.error) << c.name;
  }
}

}  // namespace
