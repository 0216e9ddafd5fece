#pragma once
// ZIP archives. Reading covers stored, deflate, Deflate64, bzip2, LZMA, Zstandard and XZ entries, from memory or
// from a file; every read is bounded by a byte limit that the caller gives, whatever the archive declares.
// Writing makes stored or deflated entries, into memory (Writer) or straight into a file (FileWriter).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.hpp"

namespace platform::zip {

enum Method : uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
  kXz = 95,
};

struct Entry {
  std::string name;      // as the archive spells it: UTF-8 when flagged or valid, else code page 437 decoded
  std::string raw_name;  // the bytes of the central directory, undecoded, a NUL among them included
  // Decoded strictly as the format defines: UTF-8 when flag bit 11 is set, else code page 437, even when the
  // bytes happen to be valid UTF-8.
  std::string format_name;
  uint64_t index = 0;
  uint64_t size = 0;             // declared uncompressed size
  uint64_t compressed_size = 0;  // declared compressed size
  uint16_t method = 0;
  uint32_t crc = 0;
  bool encrypted = false;
  uint8_t made_by_system = 0;  // 0 MS-DOS, 3 Unix, ...
  uint32_t external_attributes = 0;

  bool is_directory() const { return !name.empty() && name.back() == '/'; }
  // The Unix file-type and permission bits, when the entry was made on Unix and carries any.
  std::optional<uint32_t> unix_mode() const;
  bool is_symlink() const;
};

// Receives an entry's bytes a chunk at a time; a failure stops the copy.
using Sink = std::function<Expected<void, std::string>(std::string_view)>;

class Reader {
 public:
  // Opens the archive in `bytes`, which must outlive the reader. Fails for anything that is not a readable ZIP.
  static Expected<Reader, std::string> open(std::string_view bytes);
  static Expected<Reader, std::string> open(std::string&& bytes) = delete;  // would dangle
  // Reads the archive from a file, which is read only as entries are.
  static Expected<Reader, std::string> open_file(const std::filesystem::path& path);

  const std::vector<Entry>& entries() const;
  // The first entry called exactly `name`, byte for byte.
  const Entry* find(std::string_view name) const;
  // The whole expanded content of an entry. Fails when it would exceed `limit` bytes, when it expands to other
  // than its declared size, on a CRC-32 mismatch, for an encrypted entry or an unknown method.
  // With `allow_short`, content that ends before its declared size is returned as it is, once its CRC-32 has
  // matched, for a caller that tells that case apart itself.
  Expected<std::string, std::string> read(const Entry& entry, uint64_t limit, bool allow_short = false) const;
  Expected<std::string, std::string> read(std::string_view name, uint64_t limit) const;
  // The same checks, with the content handed to `sink` in chunks. Stored, deflate and bzip2 entries are never
  // held whole; the other methods are expanded in memory and refused above 64 MiB.
  Expected<void, std::string> copy(const Entry& entry, const Sink& sink, uint64_t limit) const;
  // Opens an entry as a read would and closes it again, reading nothing of its data: fails for an encrypted
  // entry, an unknown method or a damaged local header.
  Expected<void, std::string> open_entry(const Entry& entry) const;

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

 private:
  struct State;
  explicit Reader(std::unique_ptr<State> state);
  static Expected<Reader, std::string> from_source(void* source);
  std::unique_ptr<State> state_;
};

// A raw Deflate64 stream expanded, at most `limit` bytes. With `deflate64` false the same decoder reads plain
// deflate (32 KiB window, length code 285 = 258), which is how it is checked against zlib.
Expected<std::string, std::string> inflate64(std::string_view compressed, uint64_t limit, bool deflate64 = true);

// The DOS time and date of a UTC instant, as entries carry them; before 1980 (or unreadable) 1980-01-01 00:00:00.
std::pair<uint16_t, uint16_t> dos_time(int64_t seconds);

struct WriteOptions {
  bool deflate = true;           // false: stored
  int64_t mtime = 0;             // Unix seconds; 0 leaves the writer's time
  uint32_t unix_mode = 0100644;  // file type and permission bits
};

// Builds an archive in memory.
class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Expected<void, std::string> add(std::string_view name, std::string data, const WriteOptions& options = {});
  // The archive's bytes; the writer is spent afterwards.
  Expected<std::string, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes an archive into a new file as entries come: each entry's data is read and compressed in chunks, its
// sizes and CRC-32 are put into its local header afterwards, so memory stays small whatever the sizes. There is
// no ZIP64: an entry, or an archive, past 4 GiB fails with "Large file option has not been set". After a failure
// the writer is spent; the caller removes the file.
class FileWriter {
 public:
  // Creates the file, which must not exist yet (mode 0666 before the umask).
  static Expected<FileWriter, std::string> create(const std::filesystem::path& path);
  using Source = std::function<Expected<void, std::string>(const Sink&)>;

  Expected<void, std::string> add(std::string_view name, std::string_view data, const WriteOptions& options = {});
  Expected<void, std::string> add_file(std::string_view name, const std::filesystem::path& file,
                                       const WriteOptions& options = {});
  // `source` hands the entry's bytes to the sink it is given, in as many chunks as it likes.
  Expected<void, std::string> add_stream(std::string_view name, const Source& source, const WriteOptions& options = {});
  // The central directory and end record; the file is flushed to the device and closed.
  Expected<void, std::string> finish();

  FileWriter(FileWriter&&) noexcept;
  FileWriter& operator=(FileWriter&&) noexcept;
  ~FileWriter();

 private:
  struct State;
  explicit FileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Entry-name rules for packages that must be portable between file systems.
enum class NameProblem {
  NotUtf8,          // the raw name is no valid UTF-8
  Duplicate,        // the same name twice
  DuplicateFolded,  // two names equal after Unicode case folding
  Unsafe,           // absolute, with a ".." that climbs out, or with a NUL
};

struct NameIssue {
  NameProblem problem;
  std::string name;
};

// Every issue among the names, in central-directory order.
std::vector<NameIssue> check_names(const std::vector<Entry>& entries);
// True when `name` stays inside the extraction folder: no NUL, no leading "/", and no ".." below the top.
bool is_enclosed_name(std::string_view name);

}  // namespace platform::zip
