#pragma once
// Verification of one interface package held in memory: a ZIP with a signed manifest and the listed assets.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui-update/crypto.hpp"

namespace quillmoor_ui_update::package {

inline constexpr uint64_t kMaxPackageBytes = 20'971'520;
inline constexpr uint64_t kMaxExpandedBytes = 62'914'560;
inline constexpr uint64_t kMaxManifestBytes = 1'048'576;
inline constexpr size_t kMaxAssets = 4'096;

struct AssetEntry {
  std::string path;
  uint64_t size = 0;
  std::string sha256;
};

struct Manifest {
  uint32_t schema = 0;
  std::string version;
  uint64_t revision = 0;
  std::string min_shell;
  std::string max_shell;
  uint32_t api_version = 0;
  std::string notes;
  std::vector<AssetEntry> files;
};

struct VerifiedPackage {
  Manifest manifest;
  std::map<std::string, std::string> assets;  // manifest path -> bytes, byte-wise order
};

Checked<VerifiedPackage> verify_package(std::string_view bytes, std::string_view public_key_text,
                                        std::string_view shell_version, uint32_t expected_api);
Checked<void> validate_path(std::string_view path);
Checked<void> validate_manifest(const Manifest& manifest);
Checked<Manifest> parse_manifest(std::string_view text);

}  // namespace quillmoor_ui_update::package
