// Backup archives as an import stages them: the archive checks, the manifest, the preferences, the books entries
// and the database checks. Everything is written inside a scratch folder of its own, removed after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/backup/backup.hpp"

namespace {

namespace fs = std::filesystem;

fs::path make_scratch() {
  std::string pattern = (fs::temp_directory_path() / "quillmoor-backup-fuzz.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return fs::path(pattern);
}

// Anything written outside the staging folder would be a reader that escapes it.
void check_contained(const fs::path& dir, const fs::path& staging, const fs::path& archive) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path() != staging && entry.path() != archive) {
      std::fprintf(stderr, "written outside the staging folder: %s\n", entry.path().c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace backup = tidewell_core::backup;
  namespace restore = tidewell_core::backup_restore;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)backup::parse_manifest(bytes);

  const fs::path dir = make_scratch();
  fs::path archive = dir / "in.qmbackup";
  fs::path staging = dir / "staging";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto extracted = backup::validate_and_extract(archive, staging);
  if (extracted) {
    if (extracted->database != staging / "data.db") std::abort();
    if (extracted->local_storage && extracted->local_storage->size() > backup::kMaxLocalStorage) std::abort();
    if (extracted->ebooks) {
      std::error_code ec;
      fs::create_directories(staging / "ebooks", ec);
      auto count = backup::extract_backup_ebooks(archive, staging / "ebooks");
      if (count) {
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(staging / "ebooks"))
          if (entry.is_regular_file()) ++files;
        if (files != *count) std::abort();
      }
    }
    (void)restore::validate_database(extracted->database);
  }
  check_contained(dir, staging, archive);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
