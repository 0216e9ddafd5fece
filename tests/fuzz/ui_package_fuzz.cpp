// Interface packages: the archive up to the signature check, and the manifest reader on its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui-update/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace package = quillmoor_ui_update::package;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Any well-formed 32-byte key: the fuzzer cannot forge a signature, so the archive is read up to that check.
  (void)package::verify_package(bytes, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "0.2.3", 1);
  auto manifest = package::parse_manifest(bytes);
  if (manifest) {
    (void)package::validate_manifest(*manifest);
    for (const auto& file : manifest->files) (void)package::validate_path(file.path);
  }
  return 0;
}
