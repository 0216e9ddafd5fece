#pragma once
// Signatures, digests, base32 and version order of interface packages and the update feed. No I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quillmoor_ui_update {

template <class T>
using Checked = platform::Expected<T, std::string>;

// Unicode white space removed at both ends.
std::string_view trim_white_space(std::string_view text);

// RFC 4648 alphabet, upper case, no padding; refuses remainders 1, 3, 6 and stray low bits.
std::optional<std::string> base32_decode(std::string_view text);
std::string base32_encode(std::string_view bytes);

struct Semver {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
  // Orders by SemVer precedence, then by build metadata (none first), so that only equal texts compare equal.
  int compare(const Semver& other) const;
  bool operator<(const Semver& other) const { return compare(other) < 0; }
};
// Strict: no leading "v", no spaces, no leading zeros.
Checked<Semver> parse_semver(std::string_view text);

// The semantic versions of a package or release.
struct ShellRange {
  Semver min_shell, max_shell;
};

}  // namespace quillmoor_ui_update

namespace quillmoor_ui_update::crypto {

Checked<void> verify(std::string_view message, std::string_view signature_text, std::string_view public_key_text);
std::string digest(std::string_view bytes);
Checked<ShellRange> versions(std::string_view version, std::string_view min_shell, std::string_view max_shell);
Checked<void> compatible(std::string_view version, std::string_view min_shell, std::string_view max_shell,
                         uint32_t api_version, std::string_view shell_version, uint32_t expected_api);
bool is_lower_hex64(std::string_view text);

}  // namespace quillmoor_ui_update::crypto
