// Backup archives as an import stages them: the archive checks, the manifest, the preferences, the books entries,
// the database checks and the migration of the staged copy. Each input gets a scratch data folder of its own,
// removed afterwards; nothing may be written outside it.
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

[[noreturn]] void fail(const char* what, const fs::path& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace backup = tidewell_core::backup;
  namespace restore = tidewell_core::backup_restore;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)backup::parse_manifest(bytes);

  // The archive lies beside the data folder, as a file picked by the user would.
  const fs::path scratch = make_scratch();
  const fs::path archive = scratch / "in.qmbackup";
  const fs::path dir = scratch / "data";
  fs::create_directory(dir);
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto sealer = platform::secrets::file_sealer(scratch / "sealing-key");
  auto staged = restore::prepare(dir, archive, sealer);
  // A refused import leaves nothing behind; an accepted one leaves only the staged restore, whose books stay
  // inside its books folder.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!staged || entry.path().filename() != ".qmbackup-pending") fail("left in the data folder", entry.path());
  }
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path() != archive && entry.path() != dir && entry.path().filename() != "sealing-key")
      fail("written outside the data folder", entry.path());
  }
  if (staged) {
    if (!restore::pending(dir)) fail("accepted but not pending", dir);
    if (staged->includes.ebooks != fs::is_directory(dir / ".qmbackup-pending" / "ebooks"))
      fail("books folder does not match the manifest", dir);
    if (staged->includes.local_storage != fs::exists(dir / ".qmbackup-pending" / "localstorage.json"))
      fail("preferences do not match the manifest", dir);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
