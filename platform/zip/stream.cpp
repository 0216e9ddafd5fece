// Archives written straight into a file and entries read out in chunks, so that memory stays small whatever
// the sizes of the files inside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files/regular.hpp"
#include "platform/zip/zip.hpp"

namespace platform::zip {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
// Without the ZIP64 extension sizes and offsets are 32-bit; the wording is the one users of this format know.
constexpr const char* kTooLarge = "Large file option has not been set";

std::string os_error(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// Little-endian, at most eight bytes of `value`; further bytes are zero.
void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xFF) : '\0');
}

}  // namespace

// Packs UTC into the two 16-bit DOS fields, with seconds halved. 2024-05-17 13:45:30 gives time
// 28079 and date 22705. Years outside 1980 to 2107 do not fit in 7 bits and become 1980-01-01
// 00:00.
std::pair<uint16_t, uint16_t> dos_time(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 207) return {0, (0 << 9) | (1 << 5) | 1};
  uint16_t time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  uint16_t date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

struct FileWriter::State {
  int fd = -1;
  std::filesystem::path path;
  // Bytes appended so far, and so the position of the next header. write() advances it; write_at()
  // must not.
  uint64_t offset = 0;
  // Directory records gathered entry by entry; finish() writes them behind the last entry.
  std::string central;
  uint64_t count = 0;
  // Set when an entry fails, since the file may then end in a partial one. From then on
  // add_stream() and finish() refuse to work.
  bool failed = false;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  Expected<void, std::string> write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(os_error(path.string(), errno));
      if (n == 0) return unexpected(std::string("failed to write whole buffer"));
      bytes.remove_prefix(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return {};
  }

  // pwrite leaves the descriptor's own position alone, so the next write() still appends at the
  // end.
  Expected<void, std::string> write_at(uint64_t at, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return unexpected(os_error(path.string(), n < 0 ? errno : EIO));
      bytes.remove_prefix(static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
    return {};
  }
};

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
FileWriter::~FileWriter() = default;

Expected<FileWriter, std::string> FileWriter::create(const std::filesystem::path& path) {
  // O_EXCL makes an existing path an error instead of overwriting it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(os_error(path.string(), errno));
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->path = path;
  return FileWriter(std::move(state));
}

// Writes a header with blank sizes, streams the data behind it, then patches the header and queues
// the directory record. `source` must hand back any error its sink returns, because only its own
// result is examined here.
Expected<void, std::string> FileWriter::add_stream(std::string_view name, const Source& source,
                                                   const WriteOptions& options) {
  State& s = *state_;
  if (s.fd < 0 || s.failed) return unexpected(std::string("writer is closed"));
  auto fail = [&](std::string why) -> Expected<void, std::string> {
    s.failed = true;
    return unexpected(std::move(why));
  };
  if (name.size() > 0xFFFF) return fail("entry name too long");
  // Offset and entry count are stored in 4 and 2 bytes, so both are checked before anything is
  // written.
  if (s.offset > kMax32 || s.count >= 0xFFFF) return fail(kTooLarge);
  auto [time, date] = dos_time(options.mtime != 0 ? options.mtime : static_cast<int64_t>(std::time(nullptr)));
  uint16_t method = options.deflate ? kDeflate : kStored;
  uint64_t header_at = s.offset;
  std::string header;
  put(header, 0x04034b50, 4);
  put(header, 20, 2);
  put(header, 0x0800, 2);  // names are UTF-8
  put(header, method, 2);
  put(header, time, 2);
  put(header, date, 2);
  put(header, 0, 12);  // CRC and sizes, filled in once the data is written
  put(header, name.size(), 2);
  put(header, 0, 2);
  header.append(name);
  if (auto done = s.write(header); !done) return fail(done.error());

  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0, compressed = 0;
  z_stream z{};
  // Negative window bits select raw deflate, without the zlib header and trailer, as ZIP requires.
  if (options.deflate && deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail("deflate: cannot start");
  std::string out(kChunk, '\0');
  std::string error;
  auto emit = [&](std::string_view bytes) -> bool {
    compressed += bytes.size();
    if (compressed > kMax32) {
      error = kTooLarge;
      return false;
    }
    auto done = s.write(bytes);
    if (!done) error = done.error();
    return static_cast<bool>(done);
  };
  auto deflate_some = [&](std::string_view in, int flush) -> bool {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    // A full output buffer means that more may be pending; room left over means the input is used
    // up. A call that can make no progress returns Z_BUF_ERROR, which is harmless here, so only
    // Z_STREAM_ERROR counts as failure.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        error = "deflate: stream error";
        return false;
      }
      if (!emit(std::string_view(out.data(), out.size() - z.avail_out))) return false;
    } while (z.avail_out == 0);
    return true;
  };
  auto sink = [&](std::string_view chunk) -> Expected<void, std::string> {
    size += chunk.size();
    // Checked before the casts below, so the chunk's length is known to fit in 32 bits.
    if (size > kMax32) return unexpected(std::string(kTooLarge));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    bool ok = options.deflate ? deflate_some(chunk, Z_NO_FLUSH) : emit(chunk);
    if (!ok) return unexpected(error);
    return {};
  };
  auto produced = source(sink);
  // Flushes what deflate still holds and ends the stream. This is needed for empty data too, which
  // still takes a final block.
  if (produced && options.deflate && !deflate_some({}, Z_FINISH)) produced = unexpected(error);
  // Reached on success and on failure alike; returning earlier would leak the deflate state.
  if (options.deflate) deflateEnd(&z);
  if (!produced) return fail(produced.error());

  std::string sizes;
  put(sizes, crc, 4);
  put(sizes, compressed, 4);
  put(sizes, size, 4);
  // The CRC follows 14 bytes of signature, version, flags, method, time and date. The directory
  // record has these three fields in the same order, so `sizes` serves both.
  if (auto done = s.write_at(header_at + 14, sizes); !done) return fail(done.error());

  put(s.central, 0x02014b50, 4);
  put(s.central, (3 << 8) | 20, 2);  // made on Unix
  put(s.central, 20, 2);
  put(s.central, 0x0800, 2);
  put(s.central, method, 2);
  put(s.central, time, 2);
  put(s.central, date, 2);
  s.central += sizes;
  put(s.central, name.size(), 2);
  put(s.central, 0, 8);  // extra and comment lengths, disk number, internal attributes
  // The mode sits in the upper half, where Entry::unix_mode() looks for it: 0100644 becomes
  // 0x81A40000.
  put(s.central, static_cast<uint64_t>(options.unix_mode) << 16, 4);
  put(s.central, header_at, 4);
  s.central.append(name);
  ++s.count;
  return {};
}

// Data of 150000 bytes goes out as 65536, 65536 and 18928. Empty data never calls the sink and
// gets size 0 and CRC 0.
Expected<void, std::string> FileWriter::add(std::string_view name, std::string_view data, const WriteOptions& options) {
  return add_stream(
      name,
      [&](const Sink& sink) -> Expected<void, std::string> {
        for (size_t at = 0; at < data.size(); at += kChunk)
          if (auto done = sink(data.substr(at, kChunk)); !done) return done;
        return {};
      },
      options);
}

Expected<void, std::string> FileWriter::add_file(std::string_view name, const std::filesystem::path& file,
                                                 const WriteOptions& options) {
  return add_stream(
      name,
      [&](const Sink& sink) -> Expected<void, std::string> {
        // Runs after the local header is written, so a file that cannot be opened also puts the
        // writer in its failed state.
        auto opened = platform::files::open_regular(file);
        if (!opened) return unexpected(platform::files::describe(file, opened.error()));
        // Ownership passes to this function, so each way out of the loop is a break that leads to
        // the close below.
        int fd = opened->release();
        std::string buffer(kChunk, '\0');
        Expected<void, std::string> result;
        for (;;) {
          ssize_t n = ::read(fd, buffer.data(), buffer.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            result = unexpected(os_error(file.string(), errno));
            break;
          }
          if (n == 0) break;
          if (result = sink(std::string_view(buffer.data(), static_cast<size_t>(n))); !result) break;
        }
        ::close(fd);
        return result;
      },
      options);
}

// Without this call the file has no directory. The destructor merely closes the descriptor and
// leaves the file where it is.
Expected<void, std::string> FileWriter::finish() {
  State& s = *state_;
  if (s.fd < 0 || s.failed) return unexpected(std::string("writer is closed"));
  // Taken before the directory is written, because write() moves the offset.
  uint64_t central_at = s.offset;
  if (central_at > kMax32 || s.central.size() > kMax32) return unexpected(std::string(kTooLarge));
  std::string end;
  put(end, 0x06054b50, 4);
  put(end, 0, 4);
  put(end, s.count, 2);
  put(end, s.count, 2);
  put(end, s.central.size(), 4);
  put(end, central_at, 4);
  put(end, 0, 2);
  if (auto done = s.write(s.central); !done) return done;
  if (auto done = s.write(end); !done) return done;
  int rc;
  // Data is forced to disk before success is reported.
  do rc = ::fsync(s.fd);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return unexpected(os_error(s.path.string(), errno));
  rc = ::close(s.fd);
  // Cleared before the result is examined, so the destructor does not close the descriptor again
  // and later calls find the writer closed.
  s.fd = -1;
  if (rc != 0) return unexpected(os_error(s.path.string(), errno));
  return {};
}

}  // namespace platform::zip
