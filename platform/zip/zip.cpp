#include "platform/zip/zip.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <unordered_map>

#include "platform/files/regular.hpp"
#include "platform/text/encoding.hpp"

namespace platform::zip {
namespace {

// Decoders keep their working memory under this, whatever dictionary or window a hostile header asks for.
constexpr uint64_t kDecoderMemoryLimit = 256ull << 20;
constexpr size_t kChunk = 64 * 1024;
// Methods that libzip cannot stream are expanded in memory by our own decoders; that is bounded here.
constexpr uint64_t kInMemoryLimit = 64ull << 20;
constexpr const char* kTwoEnds = "more than one end of central directory record";

// Runs a liblzma decoder over the whole input; the output may not pass `limit`.
Expected<std::string, std::string> run_lzma(lzma_stream& stream, std::string_view input, uint64_t limit,
                                            const char* what) {
  std::string out;
  stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
  stream.avail_in = input.size();
  char buffer[kChunk];
  for (;;) {
    stream.next_out = reinterpret_cast<uint8_t*>(buffer);
    stream.avail_out = sizeof buffer;
    lzma_ret rc = lzma_code(&stream, LZMA_FINISH);
    size_t produced = sizeof buffer - stream.avail_out;
    if (out.size() + produced > limit) return unexpected(std::string(what) + ": expanded size exceeds limit");
    out.append(buffer, produced);
    if (rc == LZMA_STREAM_END) return out;
    if (rc == LZMA_MEMLIMIT_ERROR) return unexpected(std::string(what) + ": dictionary too large");
    if (rc != LZMA_OK) return unexpected(std::string(what) + ": corrupt data");
    if (produced == 0 && stream.avail_in == 0) return unexpected(std::string(what) + ": truncated data");
  }
}

// ZIP's LZMA: a 2-byte version, a 2-byte properties size, the properties, then a raw LZMA stream whose end is
// known from the declared size (or marked when flag bit 1 is set). liblzma's .lzma decoder takes exactly that
// once it is given the 13-byte header it expects.
Expected<std::string, std::string> decode_lzma(std::string_view data, uint64_t size, uint64_t limit) {
  if (data.size() < 4) return unexpected(std::string("LZMA: truncated header"));
  uint32_t properties_size = static_cast<unsigned char>(data[2]) | (static_cast<unsigned char>(data[3]) << 8);
  if (properties_size != 5 || data.size() < 4 + properties_size) return unexpected(std::string("LZMA: bad properties"));
  std::string alone(data.substr(4, 5));
  for (int i = 0; i < 8; ++i) alone.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  alone.append(data.substr(9));
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, kDecoderMemoryLimit) != LZMA_OK) return unexpected(std::string("LZMA: no decoder"));
  auto out = run_lzma(stream, alone, limit, "LZMA");
  lzma_end(&stream);
  return out;
}

Expected<std::string, std::string> decode_xz(std::string_view data, uint64_t limit) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kDecoderMemoryLimit, 0) != LZMA_OK) return unexpected(std::string("XZ: no decoder"));
  auto out = run_lzma(stream, data, limit, "XZ");
  lzma_end(&stream);
  return out;
}

Expected<std::string, std::string> decode_zstd(std::string_view data, uint64_t limit) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!context) return unexpected(std::string("Zstandard: no decoder"));
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, 27);
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::string out;
  char buffer[kChunk];
  for (;;) {
    ZSTD_outBuffer chunk{buffer, sizeof buffer, 0};
    size_t rc = ZSTD_decompressStream(context.get(), &chunk, &in);
    if (ZSTD_isError(rc)) return unexpected(std::string("Zstandard: ") + ZSTD_getErrorName(rc));
    if (out.size() + chunk.pos > limit) return unexpected(std::string("Zstandard: expanded size exceeds limit"));
    out.append(buffer, chunk.pos);
    if (rc == 0 && in.pos == in.size) return out;
    if (chunk.pos == 0 && in.pos == in.size) return unexpected(std::string("Zstandard: truncated data"));
  }
}

Expected<std::string, std::string> decode_bzip2(std::string_view data, uint64_t limit) {
  bz_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return unexpected(std::string("bzip2: no decoder"));
  stream.next_in = const_cast<char*>(data.data());
  stream.avail_in = static_cast<unsigned>(data.size());
  std::string out;
  char buffer[kChunk];
  std::string error;
  for (;;) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    int rc = BZ2_bzDecompress(&stream);
    size_t produced = sizeof buffer - stream.avail_out;
    if (out.size() + produced > limit) {
      error = "bzip2: expanded size exceeds limit";
      break;
    }
    out.append(buffer, produced);
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) {
      error = "bzip2: corrupt data";
      break;
    }
    if (produced == 0 && stream.avail_in == 0) {
      error = "bzip2: truncated data";
      break;
    }
  }
  BZ2_bzDecompressEnd(&stream);
  if (!error.empty()) return unexpected(error);
  return out;
}

std::string cp437_to_utf8(std::string_view raw) {
  static constexpr char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char16_t u = kHigh[c - 0x80];
    if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return out;
}

// A source that `create` made, or the text of the error that stopped it.
Expected<zip_source_t*, std::string> new_source(const std::function<zip_source_t*(zip_error_t*)>& create) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = create(&error);
  std::string text = source ? "" : zip_error_strerror(&error);
  zip_error_fini(&error);
  if (!source) return unexpected(text);
  return source;
}

}  // namespace

std::optional<uint32_t> Entry::unix_mode() const {
  if (made_by_system != ZIP_OPSYS_UNIX || external_attributes == 0) return std::nullopt;
  return external_attributes >> 16;
}

bool Entry::is_symlink() const {
  auto mode = unix_mode();
  return mode && (*mode & 0170000) == 0120000;
}

struct Reader::State {
  zip_t* archive = nullptr;
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> by_name;  // first entry of each name
  // An archive read from memory: its bytes, and where each entry's local header begins (empty when the
  // central directory is one this reader does not walk itself, such as ZIP64).
  std::string_view bytes;
  std::vector<uint64_t> local_headers;
  ~State() {
    if (archive) zip_discard(archive);
  }
};

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

namespace {

uint32_t le(std::string_view b, uint64_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint64_t le64(std::string_view b, uint64_t at) { return le(b, at, 4) | (uint64_t{le(b, at + 4, 4)} << 32); }

// Reads `size` bytes at `at`, or none.
using ReadAt = std::function<std::optional<std::string>(uint64_t at, uint64_t size)>;

// The central directory as it is stored, which libzip keeps to itself: each entry's name bytes (libzip turns a
// NUL inside a name into a space, which would pass off a name that no file system can hold as a harmless one)
// and where its local header begins.
struct Directory {
  std::vector<std::string> names;
  std::vector<uint64_t> local_headers;  // empty when the directory has ZIP64 fields, which this walk leaves out
};

// The directory of an archive of `size` bytes with `count` entries, in directory order; none when it cannot be
// found or walked here.
std::optional<Directory> read_directory(const ReadAt& read, uint64_t size, size_t count) {
  uint64_t tail_size = std::min<uint64_t>(size, 65'557);
  auto tail = read(size - tail_size, tail_size);
  if (!tail || tail->size() < 22) return std::nullopt;
  std::string_view t = *tail;
  for (size_t p = t.size() - 22 + 1; p-- > 0;) {
    if (le(t, p, 4) != 0x06054b50 || p + 22 + le(t, p + 20, 2) != t.size()) continue;
    uint64_t entries = le(t, p + 10, 2), length = le(t, p + 12, 4), at = le(t, p + 16, 4);
    bool zip64 = false;
    if ((entries == 0xFFFF || length == 0xFFFFFFFF || at == 0xFFFFFFFF) && p >= 20 && le(t, p - 20, 4) == 0x07064b50) {
      auto record = read(le64(t, p - 20 + 8), 56);
      if (!record || record->size() < 56 || le(*record, 0, 4) != 0x06064b50) return std::nullopt;
      entries = le64(*record, 32);
      length = le64(*record, 40);
      at = le64(*record, 48);
      zip64 = true;
    }
    if (entries != count || length > size || at > size - length) return std::nullopt;
    auto stored = read(at, length);
    if (!stored) return std::nullopt;
    std::string_view d = *stored;
    Directory out;
    uint64_t q = 0;
    for (size_t i = 0; i < count; ++i) {
      if (q + 46 > d.size() || le(d, q, 4) != 0x02014b50) return std::nullopt;
      uint64_t name_length = le(d, q + 28, 2);
      if (q + 46 + name_length > d.size()) return std::nullopt;
      out.names.emplace_back(d.substr(q + 46, name_length));
      uint64_t local = le(d, q + 42, 4);
      zip64 = zip64 || local == 0xFFFFFFFF;
      out.local_headers.push_back(local);
      q += 46 + name_length + le(d, q + 30, 2) + le(d, q + 32, 2);
    }
    if (zip64) out.local_headers.clear();
    return out;
  }
  return std::nullopt;
}

// How many end records in the last 64 KiB could each stand for the archive: the signature, one disk, and a
// directory that lies inside the file and begins with a directory header. libzip takes the first of several and
// the walk above the last, so with two of them the entries that libzip hands out and the names read here could
// come from different directories; such an archive is no archive of one meaning.
size_t end_records(const ReadAt& read, uint64_t size) {
  uint64_t tail_size = std::min<uint64_t>(size, 65'557);
  auto tail = read(size - tail_size, tail_size);
  if (!tail || tail->size() < 22) return 0;
  std::string_view t = *tail;
  size_t found = 0;
  for (size_t p = 0; p + 22 <= t.size(); ++p) {
    if (le(t, p, 4) != 0x06054b50 || le(t, p + 4, 2) != 0 || le(t, p + 6, 2) != 0) continue;
    uint64_t entries = le(t, p + 10, 2), length = le(t, p + 12, 4), at = le(t, p + 16, 4);
    if (le(t, p + 8, 2) != entries) continue;
    bool zip64 = entries == 0xFFFF || length == 0xFFFFFFFF || at == 0xFFFFFFFF;
    if (!zip64) {
      if (length > size || at > size - length) continue;
      if (entries > 0) {
        auto head = read(at, 4);
        if (!head || le(*head, 0, 4) != 0x02014b50) continue;
      }
    }
    ++found;
  }
  return found;
}

// The first entry of each name, for look-ups. An entry whose stored name holds a NUL has no name that anyone could
// ask for: libzip shows the NUL as a space, and the entry would otherwise stand in for the one that truly has
// that name. It stays among the entries, where the checks of names see it.
std::unordered_map<std::string, size_t> names_index(const std::vector<Entry>& entries) {
  std::unordered_map<std::string, size_t> out;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].raw_name.find('\0') == std::string::npos) out.emplace(entries[i].name, i);
  return out;
}

// Puts the stored bytes in place of libzip's raw names. They differ where libzip replaced a NUL by a space, and
// also where an extra field gives the entry another name of any length: libzip then hands that one out even as
// the raw name, and the bytes of the name field are seen nowhere else.
void keep_stored_names(std::vector<Entry>& entries, const std::vector<std::string>& names) {
  if (names.size() != entries.size()) return;
  for (size_t i = 0; i < names.size(); ++i) entries[i].raw_name = names[i];
}

}  // namespace

Expected<Reader, std::string> Reader::open(std::string_view bytes) {
  if (bytes.empty()) return unexpected(std::string("empty file"));
  auto source =
      new_source([&](zip_error_t* error) { return zip_source_buffer_create(bytes.data(), bytes.size(), 0, error); });
  if (!source) return unexpected(source.error());
  auto reader = from_source(*source);
  if (!reader) return reader;
  reader->state_->bytes = bytes;
  auto read = [&](uint64_t at, uint64_t size) -> std::optional<std::string> {
    if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
    return std::string(bytes.substr(at, size));
  };
  if (end_records(read, bytes.size()) > 1) return unexpected(std::string(kTwoEnds));
  if (auto directory = read_directory(read, bytes.size(), reader->state_->entries.size())) {
    keep_stored_names(reader->state_->entries, directory->names);
    reader->state_->local_headers = std::move(directory->local_headers);
    reader->state_->by_name = names_index(reader->state_->entries);
  }
  return reader;
}

Expected<Reader, std::string> Reader::open_file(const std::filesystem::path& path) {
  // Opened once, without a wait and only as a regular file; libzip reads that same descriptor.
  auto file = platform::files::open_regular(path);
  if (!file) return unexpected(platform::files::describe(path, file.error()));
  struct stat st;
  if (::fstat(file->get(), &st) != 0) return unexpected(path.string() + ": " + std::strerror(errno));
  auto size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size == 0) return unexpected(std::string("empty file"));
  int copy = ::fcntl(file->get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return unexpected(path.string() + ": " + std::strerror(errno));
  FILE* stream = ::fdopen(copy, "rb");
  if (!stream) {
    ::close(copy);
    return unexpected(path.string() + ": " + std::strerror(errno));
  }
  auto source = new_source([&](zip_error_t* error) { return zip_source_filep_create(stream, 0, -1, error); });
  if (!source) {
    std::fclose(stream);
    return unexpected(source.error());
  }
  auto reader = from_source(*source);
  if (!reader) return reader;
  auto read = [&](uint64_t at, uint64_t want) -> std::optional<std::string> {
    if (at > size || want > size - at) return std::nullopt;
    std::string out(want, '\0');
    size_t used = 0;
    while (used < want) {
      ssize_t n = ::pread(file->get(), out.data() + used, want - used, static_cast<off_t>(at + used));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      used += static_cast<size_t>(n);
    }
    return out;
  };
  if (end_records(read, size) > 1) return unexpected(std::string(kTwoEnds));
  if (auto directory = read_directory(read, size, reader->state_->entries.size())) {
    keep_stored_names(reader->state_->entries, directory->names);
    reader->state_->by_name = names_index(reader->state_->entries);
  }
  return reader;
}

Expected<Reader, std::string> Reader::from_source(void* opaque) {
  auto* source = static_cast<zip_source_t*>(opaque);
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return unexpected(text);
  }
  zip_error_fini(&error);
  auto state = std::make_unique<State>();
  state->archive = archive;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0)
      return unexpected(std::string("unreadable central directory entry"));
    Entry entry;
    entry.index = static_cast<uint64_t>(i);
    entry.raw_name = stat.name ? stat.name : "";
    const char* guessed = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    entry.name = guessed ? guessed : entry.raw_name;
    // libzip guesses UTF-8 only for strict ASCII or flagged names; a valid UTF-8 name without the flag is
    // taken as UTF-8 too, since that is what real writers mean by it.
    if (platform::text::is_valid_utf8(entry.raw_name))
      entry.name = entry.raw_name;
    else if (entry.name == entry.raw_name)
      entry.name = cp437_to_utf8(entry.raw_name);
    const char* strict = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
    entry.format_name = strict ? strict : entry.raw_name;
    entry.size = stat.size;
    entry.compressed_size = stat.comp_size;
    entry.method = stat.comp_method;
    entry.crc = stat.crc;
    entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0) {
      entry.made_by_system = system;
      entry.external_attributes = attributes;
    }
    state->by_name.emplace(entry.name, state->entries.size());
    state->entries.push_back(std::move(entry));
  }
  return Reader(std::move(state));
}

const std::vector<Entry>& Reader::entries() const { return state_->entries; }

const Entry* Reader::find(std::string_view name) const {
  auto it = state_->by_name.find(std::string(name));
  return it == state_->by_name.end() ? nullptr : &state_->entries[it->second];
}

Expected<std::string, std::string> Reader::read(std::string_view name, uint64_t limit) const {
  const Entry* entry = find(name);
  if (!entry) return unexpected("no entry " + std::string(name));
  return read(*entry, limit);
}

namespace {

// Methods that libzip does not expand itself: their raw bytes are read and expanded by our decoders.
bool expanded_by_us(const Entry& entry) {
  return entry.method == kDeflate64 || entry.method == kLzma || entry.method == kZstd || entry.method == kXz ||
         (entry.method == kBzip2 && !zip_compression_method_supported(ZIP_CM_BZIP2, 0));
}

// The entry opened for reading; libzip reads its local header here.
Expected<zip_file_t*, std::string> open_for_reading(zip_t* archive, const Entry& entry) {
  if (entry.encrypted) return unexpected(std::string("encrypted entry"));
  bool ours = expanded_by_us(entry);
  if (!ours && entry.method != kStored && entry.method != kDeflate && entry.method != kBzip2)
    return unexpected("unsupported compression method " + std::to_string(entry.method));
  zip_file_t* file = zip_fopen_index(archive, entry.index, ours ? ZIP_FL_COMPRESSED : 0);
  if (!file) return unexpected(std::string(zip_strerror(archive)));
  return file;
}

}  // namespace

Expected<void, std::string> Reader::open_entry(const Entry& entry) const {
  // libzip trusts the local header until the data is read; an archive in memory is checked here at once.
  if (entry.index < state_->local_headers.size()) {
    std::string_view b = state_->bytes;
    uint64_t at = state_->local_headers[entry.index];
    if (at + 30 > b.size() || le(b, at, 4) != 0x04034b50) return unexpected(std::string("invalid local file header"));
    uint64_t data = at + 30 + le(b, at + 26, 2) + le(b, at + 28, 2);
    if (data > b.size() || entry.compressed_size > b.size() - data)
      return unexpected(std::string("entry data runs past the end of the archive"));
  }
  auto file = open_for_reading(state_->archive, entry);
  if (!file) return unexpected(file.error());
  zip_fclose(*file);
  return {};
}

Expected<std::string, std::string> Reader::read(const Entry& entry, uint64_t limit, bool allow_short) const {
  if (entry.encrypted) return unexpected(std::string("encrypted entry"));
  if (entry.size > limit) return unexpected(std::string("expanded size exceeds limit"));
  bool ours = expanded_by_us(entry);
  auto opened = open_for_reading(state_->archive, entry);
  if (!opened) return unexpected(opened.error());
  zip_file_t* file = *opened;
  // Ask for one byte past the declared size, so that data expanding beyond it is caught, not trusted.
  uint64_t want = ours ? entry.compressed_size : entry.size;
  std::string data;
  char buffer[kChunk];
  std::string error;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      // At the end of the data libzip checks the CRC-32 first, then the length: an inconsistency left over
      // after a matching CRC-32 is content that ends early.
      if (allow_short && !ours && data.size() < entry.size &&
          zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_INCONS)
        break;
      error = zip_file_strerror(file);
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<uint64_t>(n) > want) {
      error = ours ? "compressed data longer than declared" : "entry expands beyond its declared size";
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  zip_fclose(file);
  if (!error.empty()) return unexpected(error);
  if (!ours) {
    if (data.size() != entry.size && !allow_short)
      return unexpected(std::string("entry shorter than its declared size"));
    return data;
  }
  Expected<std::string, std::string> out = std::string();
  switch (entry.method) {
    case kDeflate64:
      out = inflate64(data, entry.size);
      break;
    case kLzma:
      out = decode_lzma(data, entry.size, entry.size);
      break;
    case kZstd:
      out = decode_zstd(data, entry.size);
      break;
    case kXz:
      out = decode_xz(data, entry.size);
      break;
    default:
      out = decode_bzip2(data, entry.size);
      break;
  }
  if (!out) {
    // Each decoder stops at the declared size; say so in the words of every other method.
    if (out.error().find("exceeds limit") != std::string::npos)
      return unexpected(std::string("entry expands beyond its declared size"));
    return out;
  }
  bool whole = out->size() == entry.size;
  if (!whole && !allow_short) return unexpected(std::string("entry shorter than its declared size"));
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t offset = 0; offset < out->size(); offset += 1u << 30) {
    size_t piece = std::min<size_t>(out->size() - offset, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out->data() + offset), static_cast<uInt>(piece));
  }
  if (crc != entry.crc) return unexpected(std::string("CRC error"));
  return out;
}

Expected<void, std::string> Reader::copy(const Entry& entry, const Sink& sink, uint64_t limit) const {
  if (entry.encrypted) return unexpected(std::string("encrypted entry"));
  if (entry.size > limit) return unexpected(std::string("expanded size exceeds limit"));
  bool streamed = entry.method == kStored || entry.method == kDeflate ||
                  (entry.method == kBzip2 && zip_compression_method_supported(ZIP_CM_BZIP2, 0));
  if (!streamed) {
    if (entry.size > kInMemoryLimit)
      return unexpected("compression method " + std::to_string(entry.method) + " is not streamed; entry too large");
    auto whole = read(entry, limit);
    if (!whole) return unexpected(whole.error());
    return sink(*whole);
  }
  zip_file_t* file = zip_fopen_index(state_->archive, entry.index, 0);
  if (!file) return unexpected(std::string(zip_strerror(state_->archive)));
  std::string buffer(kChunk, '\0');
  uint64_t total = 0;
  Expected<void, std::string> result;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      result = unexpected(std::string(zip_file_strerror(file)));
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > entry.size) {
      result = unexpected(std::string("entry expands beyond its declared size"));
      break;
    }
    if (result = sink(std::string_view(buffer.data(), static_cast<size_t>(n))); !result) break;
  }
  zip_fclose(file);
  if (result && total != entry.size) result = unexpected(std::string("entry shorter than its declared size"));
  return result;
}

struct Writer::State {
  zip_source_t* buffer = nullptr;
  zip_t* archive = nullptr;
  std::vector<std::unique_ptr<std::string>> keep;  // libzip reads the data only when the archive is closed
  std::string error;
};

Writer::Writer() : state_(std::make_unique<State>()) {
  zip_error_t error;
  zip_error_init(&error);
  state_->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (state_->buffer) {
    state_->archive = zip_open_from_source(state_->buffer, ZIP_TRUNCATE, &error);
    if (state_->archive) zip_source_keep(state_->buffer);
  }
  if (!state_->archive) state_->error = zip_error_strerror(&error);
  zip_error_fini(&error);
}

Writer::~Writer() {
  if (state_->archive) zip_discard(state_->archive);
  if (state_->buffer) zip_source_free(state_->buffer);
}

namespace {

// The library would store the local time of day; entries carry UTC, as the streaming writer's do.
int set_utc_time(zip_t* archive, zip_uint64_t index, int64_t mtime) {
  auto [time, date] = dos_time(mtime != 0 ? mtime : static_cast<int64_t>(std::time(nullptr)));
  return zip_file_set_dostime(archive, index, time, date, 0);
}

}  // namespace

Expected<void, std::string> Writer::add(std::string_view name, std::string data, const WriteOptions& options) {
  if (!state_->archive) return unexpected(state_->error.empty() ? std::string("writer is closed") : state_->error);
  auto held = std::make_unique<std::string>(std::move(data));
  zip_source_t* source = zip_source_buffer(state_->archive, held->data(), held->size(), 0);
  if (!source) return unexpected(std::string(zip_strerror(state_->archive)));
  zip_int64_t index = zip_file_add(state_->archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return unexpected(std::string(zip_strerror(state_->archive)));
  }
  state_->keep.push_back(std::move(held));
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(state_->archive, i, options.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
      zip_file_set_external_attributes(state_->archive, i, 0, ZIP_OPSYS_UNIX, options.unix_mode << 16) != 0 ||
      set_utc_time(state_->archive, i, options.mtime) != 0)
    return unexpected(std::string(zip_strerror(state_->archive)));
  return {};
}

Expected<std::string, std::string> Writer::finish() {
  if (!state_->archive) return unexpected(state_->error.empty() ? std::string("writer is closed") : state_->error);
  if (zip_close(state_->archive) != 0) {
    std::string text = zip_strerror(state_->archive);
    zip_discard(state_->archive);
    state_->archive = nullptr;
    return unexpected(text);
  }
  state_->archive = nullptr;
  zip_source_t* source = state_->buffer;
  std::string out;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0)
    return unexpected(std::string("cannot read the written archive"));
  out.resize(stat.size);
  zip_int64_t n = zip_source_read(source, out.data(), out.size());
  zip_source_close(source);
  if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size)
    return unexpected(std::string("cannot read the written archive"));
  state_->keep.clear();
  return out;
}

}  // namespace platform::zip
