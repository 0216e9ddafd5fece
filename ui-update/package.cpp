/*
 * Checks a ZIP held in memory against a signed manifest and returns the manifest with the unpacked
 * assets, or the first error as text. verify_package checks the end record and the entry list
 * before contents are unpacked, the signature before the manifest is parsed, and the manifest
 * before the assets are read. Sizes are bounded twice, first as the archive declares them and
 * again while unpacking. The helpers keep no state; the archive reader and the running byte totals
 * live inside one call.
 */
#include "ui-update/package.hpp"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "platform/zip/zip.hpp"
#include "ui-update/strict_json.hpp"

namespace quillmoor_ui_update::package {
namespace {

using platform::unexpected;

// The caller must ensure that at + 1 lies inside b. The casts to unsigned char keep a byte such as
// 0x80 from being sign-extended over the other half.
uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16); }

bool regular_file(const platform::zip::Entry& entry) {
  if (entry.is_directory()) return false;
  // For entries made on Unix the mode sits in the upper 16 bits. A regular file, 0100644, has none
  // of the masked bits; a symbolic link, 0120777, leaves 0020000 and is refused. With zero
  // attributes there is no mode to test, so the entry passes this step.
  if (entry.made_by_system == 3 && entry.external_attributes != 0) {
    uint32_t mode = entry.external_attributes >> 16;
    // Any of the file-type bits 12 to 14: directory, symbolic link, device, socket, FIFO.
    if (mode & 0070000) return false;
  }
  if (entry.made_by_system == 0 && (entry.external_attributes & 0x10)) return false;
  return true;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // n is the sequence length told by the lead byte, 0 for a stray continuation byte or an
    // impossible lead. It is checked against the end before the following bytes are read. 0xC0,
    // 0xC1 and anything above 0xF4 cannot begin a valid character.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    if (n == 3) {
      unsigned char d = s[i + 1];
      // The second byte decides here: below 0xA0 after 0xE0 is an overlong form, and from 0xA0
      // after 0xED a surrogate, as in ED A0 80 for U+D800.
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;
    }
    if (n == 4) {
      unsigned char d = s[i + 1];
      // Likewise, F0 8F would be overlong and F4 90 would lie beyond U+10FFFF.
      if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return false;
    }
    i += n;
  }
  return true;
}

Checked<std::string> read_bounded(const platform::zip::Reader& zip, const platform::zip::Entry& entry, uint64_t limit) {
  // Content that ends early is no read error: the caller compares the length with the manifest's.
  auto data = zip.read(entry, limit, /*allow_short=*/true);
  if (!data) {
    const std::string& why = data.error();
    // The two limit failures are recognised by the reader's wording and given one text; if that
    // wording changes, they fall through to the general read error.
    if (why.find("exceeds limit") != std::string::npos || why.find("expands beyond") != std::string::npos)
      return unexpected(std::string("expanded size exceeds limit"));
    return unexpected("read asset: " + why);
  }
  return std::move(*data);
}

Checked<AssetEntry> parse_entry(const strict_json::Json& v) {
  namespace sj = strict_json;
  if (auto k = sj::exact_keys(v, {"path", "size", "sha256"}, "file entry"); !k) return unexpected(k.error());
  AssetEntry e;
  auto path = sj::text(v, "path");
  if (!path) return unexpected(path.error());
  auto size = sj::u64(v, "size");
  if (!size) return unexpected(size.error());
  auto sha = sj::text(v, "sha256");
  if (!sha) return unexpected(sha.error());
  e.path = std::move(*path), e.size = *size, e.sha256 = std::move(*sha);
  return e;
}

}  // namespace

Checked<Manifest> parse_manifest(std::string_view text) {
  namespace sj = strict_json;
  auto doc = sj::parse(text);
  if (!doc) return unexpected(doc.error());
  const auto& v = *doc;
  if (auto k = sj::exact_keys(
          v, {"schema", "version", "revision", "minShell", "maxShell", "apiVersion", "notes", "files"}, "manifest");
      !k)
    return unexpected(k.error());
  Manifest m;
  for (auto done : {sj::assign(m.schema, sj::u32(v, "schema")), sj::assign(m.version, sj::text(v, "version")),
                    sj::assign(m.revision, sj::u64(v, "revision")), sj::assign(m.min_shell, sj::text(v, "minShell")),
                    sj::assign(m.max_shell, sj::text(v, "maxShell")),
                    sj::assign(m.api_version, sj::u32(v, "apiVersion")), sj::assign(m.notes, sj::text(v, "notes"))})
    if (!done) return unexpected(done.error());
  if (!v.at("files").is_array()) return unexpected(std::string("`files` must be an array"));
  for (const auto& item : v.at("files")) {
    auto e = parse_entry(item);
    if (!e) return unexpected(e.error());
    m.files.push_back(std::move(*e));
  }
  return m;
}

// Accepts relative paths with forward slashes. Splitting at the slashes makes "/a", "a//b" and
// "a/" yield an empty segment, which is refused like "." and "..".
Checked<void> validate_path(std::string_view path) {
  auto bad = [&] { return unexpected(fmt::format("invalid asset path: {}", path)); };
  if (path.empty()) return bad();
  for (char c : path)
    if (c == '\0' || c == ':' || c == '\\') return bad();
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return bad();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

Checked<void> validate_manifest(const Manifest& m) {
  if (m.schema != 1) return unexpected(std::string("unsupported manifest schema"));
  if (auto r = crypto::versions(m.version, m.min_shell, m.max_shell); !r) return unexpected(r.error());
  if (m.files.size() > kMaxAssets) return unexpected(std::string("asset count exceeds limit"));
  // Holds views into m.files, which stays unchanged during the loop. Paths are compared byte for
  // byte, so "A.js" and "a.js" count as different.
  std::set<std::string_view> seen;
  uint64_t total = 0;
  bool index = false;
  for (const auto& f : m.files) {
    if (auto p = validate_path(f.path); !p) return p;
    if (f.path == "manifest.json" || f.path == "manifest.sig") return unexpected(std::string("reserved asset path"));
    if (!seen.insert(f.path).second) return unexpected(std::string("duplicate manifest asset"));
    if (!crypto::is_lower_hex64(f.sha256))
      return unexpected(std::string("invalid SHA-256 digest (expected 64 lowercase hex characters)"));
    // An unsigned sum that wraps comes out smaller than total. This must precede the limit check,
    // which a wrapped sum could pass.
    if (total + f.size < total) return unexpected(std::string("expanded size overflow"));
    total += f.size;
    if (total > kMaxExpandedBytes) return unexpected(std::string("expanded size exceeds limit"));
    index = index || f.path == "index.html";
  }
  if (!index) return unexpected(std::string("missing index.html"));
  return {};
}

Checked<VerifiedPackage> verify_package(std::string_view bytes, std::string_view public_key_text,
                                        std::string_view shell_version, uint32_t expected_api) {
  const size_t size = bytes.size();
  if (size > kMaxPackageBytes) return unexpected(std::string("package size exceeds limit"));
  if (size < 22) return unexpected(std::string("invalid ZIP"));

  // The end record must be the last thing in the file: a stray tail could hide a second directory.
  std::optional<size_t> end;
  // The record is 22 bytes plus a comment of at most 65,535, so it cannot start more than 65,557
  // bytes before the end.
  size_t lowest = size > 65'557 ? size - 65'557 : 0;
  // Runs from size - 22 down to lowest inclusive. Decrementing inside the condition lets the
  // unsigned p reach 0 without wrapping in the body; with 100 bytes, p goes from 78 to 0.
  for (size_t p = size - 22 + 1; p-- > lowest;) {
    if (le32(bytes, p) == 0x06054b50 && p + 22 + le16(bytes, p + 20) == size) {
      end = p;
      break;
    }
  }
  if (!end) return unexpected(std::string("invalid ZIP end record"));
  size_t p = *end;
  // A ZIP64 locator would fill the 20 bytes just before the end record.
  if (p >= 20 && le32(bytes, p - 20) == 0x07064b50) return unexpected(std::string("unsupported ZIP64 directory"));
  uint16_t total = le16(bytes, p + 10);
  // Both disk numbers must be 0, and the entry count of this disk must match the total. The 2
  // covers manifest.json and manifest.sig.
  if (le16(bytes, p + 4) != 0 || le16(bytes, p + 6) != 0 || total > kMaxAssets + 2 || le16(bytes, p + 8) != total)
    return unexpected(std::string("invalid ZIP entry count or unsupported multidisk/ZIP64"));

  auto zip = platform::zip::Reader::open(bytes);
  if (!zip) return unexpected("invalid ZIP: " + zip.error());
  const auto& entries = zip->entries();
  // Names as the format defines them; the first entry of each name is the one that counts.
  std::unordered_map<std::string_view, const platform::zip::Entry*> by_name;
  for (const auto& e : entries) by_name.emplace(e.format_name, &e);
  // A repeated name leaves by_name shorter than entries. The reader must also have found as many
  // entries as the end record states.
  if (by_name.size() != total || entries.size() != total) return unexpected(std::string("duplicate ZIP entries"));
  auto find = [&](std::string_view name) -> const platform::zip::Entry* {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  };

  uint64_t declared = 0;
  for (const auto& e : entries) {
    // Opening reads the local header, so a damaged one is refused before anything is trusted.
    if (auto opened = zip->open_entry(e); !opened) return unexpected(opened.error());
    // The rule reads the stored bytes, where a NUL is still a NUL; the name libzip hands out has a space there.
    if (!validate_path(e.raw_name)) return unexpected(fmt::format("invalid asset path: {}", e.format_name));
    if (!regular_file(e)) return unexpected(std::string("symlink or non-regular asset"));
    if (declared + e.size < declared) return unexpected(std::string("expanded size overflow"));
    declared += e.size;
    if (declared > kMaxExpandedBytes) return unexpected(std::string("expanded size exceeds limit"));
  }

  const auto* manifest_entry = find("manifest.json");
  if (!manifest_entry) return unexpected(std::string("missing manifest.json"));
  auto manifest_bytes = read_bounded(*zip, *manifest_entry, kMaxManifestBytes);
  if (!manifest_bytes) return unexpected(manifest_bytes.error());
  const auto* sig_entry = find("manifest.sig");
  if (!sig_entry) return unexpected(std::string("missing manifest.sig"));
  auto sig = read_bounded(*zip, *sig_entry, 103);
  if (!sig) return unexpected(sig.error());
  if (!valid_utf8(*sig)) return unexpected(std::string("invalid signature encoding"));

  if (auto v = crypto::verify(*manifest_bytes, *sig, public_key_text); !v) return unexpected(v.error());

  auto manifest = parse_manifest(*manifest_bytes);
  if (!manifest) return unexpected("invalid manifest: " + manifest.error());
  if (auto r = validate_manifest(*manifest); !r) return unexpected(r.error());
  if (auto r = crypto::compatible(manifest->version, manifest->min_shell, manifest->max_shell, manifest->api_version,
                                  shell_version, expected_api);
      !r)
    return unexpected(r.error());
  // Listed paths are unique and not reserved, so this count together with the lookups below leaves
  // no room for an unlisted entry: 3 assets need 5 entries.
  if (entries.size() != manifest->files.size() + 2) return unexpected(std::string("extra or missing ZIP assets"));

  VerifiedPackage out;
  uint64_t budget = manifest_bytes->size() + sig->size();
  for (const auto& f : manifest->files) {
    const auto* entry = find(f.path);
    if (!entry) return unexpected("missing asset: " + f.path);
    if (entry->size != f.size) return unexpected("asset size mismatch: " + f.path);
    // The read is capped by what remains of the total, which also keeps the subtraction from
    // wrapping. The length is compared again afterwards because the read may come back short.
    auto data = read_bounded(*zip, *entry, std::min(f.size, kMaxExpandedBytes - budget));
    if (!data) return unexpected(data.error());
    if (data->size() != f.size) return unexpected("asset size mismatch: " + f.path);
    if (crypto::digest(*data) != f.sha256) return unexpected("asset digest mismatch: " + f.path);
    budget += data->size();
    out.assets.emplace(f.path, std::move(*data));
  }
  out.manifest = std::move(*manifest);
  return out;
}

}  // namespace quillmoor_ui_update::package
