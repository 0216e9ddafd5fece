/*
 * Turns the files linked into the program into answers for page requests. The linked array is
 * indexed once into a map from key to bytes, and lookups, the window icon and the script hashes
 * read from that map. A page request asks page_file for the bytes, with embedded_file passed in as
 * the lookup, then gets a content type and, when that type is HTML, the policy. The map and the
 * policy text are built on first use and stay unchanged afterwards, so views into them remain
 * valid until exit.
 */
#include "shell/assets.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/crypto/digest.hpp"

extern "C" {
// One entry of the linked array. The bytes run from begin up to, but not including, end; an entry
// with a null key closes the array.
struct QmEmbeddedFile {
  const char* key;
  const char* begin;
  const char* end;
};
extern const QmEmbeddedFile qm_embedded_files[];
}

namespace quillmoor_shell {
namespace {

const std::map<std::string_view, std::string_view>& table() {
  // Allocated and never deleted, so the map outlives every static object whose destructor might
  // still look up a file.
  static const auto* files = [] {
    auto* map = new std::map<std::string_view, std::string_view>();
    for (const QmEmbeddedFile* f = qm_embedded_files; f->key; ++f)
      (*map)[f->key] = std::string_view(f->begin, static_cast<size_t>(f->end - f->begin));
    return map;
  }();
  return *files;
}

// The http form of a custom scheme is its name as a subdomain of the local host.
constexpr const char* configured_policy[][2] = {
    {"default-src", "'self'"},
    {"script-src", "'self'"},
    {"worker-src", "'self' blob:"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"img-src", "'self' https: http: data: ebook: rssimg: rssthumb:"},
    {"font-src", "'self' data:"},
    {"connect-src", "'self' ipc: http://ipc.localhost http://ebook.localhost ebook:"},
    {"media-src", "'self' blob: https: http: rssimg:"},
    {"frame-src", "https: http:"},
};

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::optional<std::string> type_by_content(std::string_view bytes) {
  auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
  if (starts("wOFF") || starts("wOF2")) return "application/font-woff";
  // The length is given because a view built from a plain literal stops at the first zero byte: it
  // would be empty here, and every input starts with an empty prefix.
  if (starts(std::string_view("\x00\x01\x00\x00", 4)) || starts("true") || starts("OTTO"))
    return "application/font-sfnt";
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // The size test comes first because substr throws when its start lies past the end.
  if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (starts(std::string_view("\0asm", 4))) return "application/wasm";
  return std::nullopt;
}

// The .svg name is tested before the bytes, as SVG is text without a signature. Other files go by
// their signature first, then by extension, so a PNG stored under a .js key is still image/png. An
// unknown file becomes text/html and therefore carries the policy.
std::string content_type(std::string_view key, std::string_view bytes) {
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (auto by_content = type_by_content(bytes)) return *by_content;
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".json")) return "application/json";
  return "text/html";
}

}  // namespace

std::optional<std::string_view> embedded_file(std::string_view key) {
  auto found = table().find(key);
  if (found == table().end()) return std::nullopt;
  return found->second;
}

bool interface_embedded() { return embedded_file("/index.html").has_value(); }

std::optional<std::string_view> default_window_icon() {
  // gdk-pixbuf-pixdata's header: magic, length, type, row stride, width and height, each big-endian 32 bits.
  auto file = embedded_file("icon:default-icon.pixdata");
  constexpr size_t header = 24;
  constexpr uint32_t side = kDefaultIconSize;
  // 24 + 32 * 32 * 4 = 4120 bytes exactly. This test must precede the reads by word(), which check
  // no bounds.
  if (!file || file->size() != header + side * side * 4) return std::nullopt;
  auto word = [&](size_t at) {
    uint32_t value = 0;
    // The cast keeps bytes above 0x7f from being sign-extended into the higher bits. Word 2 covers
    // bytes 8 to 11: 01 01 00 02 gives 0x01010002.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>((*file)[at * 4 + i]);
    return value;
  };
  constexpr uint32_t raw_rgba = 0x01010002;  // raw encoding, 8 bits per sample, RGBA
  if (file->substr(0, 4) != "GdkP" || word(2) != raw_rgba || word(3) != side * 4 || word(4) != side || word(5) != side)
    return std::nullopt;
  return file->substr(header);
}

const std::string& page_policy() {
  static const std::string policy = [] {
    std::string hashes;
    for (const auto& [key, bytes] : table()) {
      // Keys without a leading slash, such as the icons, are not served as scripts and get no
      // hash.
      if (!key.starts_with("/") || !(ends_with(key, ".js") || ends_with(key, ".mjs"))) continue;
      hashes += " 'sha256-" + platform::crypto::base64_encode(platform::crypto::sha256(bytes)) + "'";
    }
    std::string out;
    for (const auto& [name, sources] : configured_policy) {
      if (!out.empty()) out += "; ";
      out += std::string(name) + " " + sources;
      if (std::string_view(name) == "script-src") out += hashes;
    }
    return out;
  }();
  return policy;
}

std::optional<PageAnswer> answer_page_request(std::string_view path, const tidewell_app_lib::ui_update::Slot& slot) {
  auto file = tidewell_app_lib::ui_update::page_file(slot, path, embedded_file);
  if (!file) return std::nullopt;
  PageAnswer answer;
  // The type is worked out before the file is moved into the answer, since both arguments read
  // from it.
  answer.content_type = content_type(file->key, file->bytes());
  answer.file = std::move(*file);
  // Whatever path it came under, an HTML answer runs in the page's origin and so carries the policy.
  if (answer.content_type == "text/html") answer.policy = page_policy();
  return answer;
}

}  // namespace quillmoor_shell
