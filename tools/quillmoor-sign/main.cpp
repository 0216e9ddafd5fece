// The publisher's signer: a key pair, signed interface packages, the signed update feed and the release
// manifest of the version endpoint. The secret key never leaves the file that `keygen` writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/ed25519.hpp"
#include "platform/json/json.hpp"
#include "platform/zip/zip.hpp"
#include "ui-update/crypto.hpp"
#include "ui-update/feed.hpp"
#include "ui-update/package.hpp"

namespace {

namespace fs = std::filesystem;
namespace uu = quillmoor_ui_update;
using Json = platform::json::Json;

constexpr const char* kUsage = R"(usage:
  quillmoor-sign keygen SECRET_FILE
      Makes a key pair, writes the secret key to SECRET_FILE (mode 0600, never overwritten) and prints the
      public key text for -DQM_UPDATE_KEY.
  quillmoor-sign public-key SECRET_FILE
  quillmoor-sign package SECRET_FILE DIST_DIR OUT.qmupdate --version V --revision N --min-shell A --max-shell B
                 [--notes TEXT]
      Signs the built interface in DIST_DIR as one package.
  quillmoor-sign feed SECRET_FILE PACKAGE.qmupdate URL
      Prints the signed update feed that offers the package at URL (served at /api/ui-update).
  quillmoor-sign release VERSION ANNOUNCEMENT_URL PUBLISHED_AT FILE...
      Prints the release manifest (served at /api/version) for the installer files given.
)";

// Ends the process with status 1, so callers need no error path of their own. main returns 2 for a
// wrong command line.
[[noreturn]] void die(const std::string& message) {
  std::cerr << "quillmoor-sign: " << message << "\n";
  std::exit(1);
}

// Reads the raw bytes, white space included. An empty file gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers its output, so it is flushed before the state is tested; otherwise a full
  // disk could go unnoticed until the destructor, which reports nothing.
  if (!out.flush()) die("cannot write " + path.string());
}

std::string secret_key(const fs::path& path) {
  std::string file = read_file(path);
  // keygen ends the file with a line feed, which the decoder would refuse, so the text is trimmed
  // first.
  auto key = uu::base32_decode(uu::trim_white_space(file));
  if (!key || key->size() != 64) die(path.string() + " holds no secret key");
  return *key;
}

// The 64 bytes are the 32-byte seed followed by the 32-byte public key, so the second half is all
// that is needed. secret_key has checked the length.
std::string public_text(const std::string& secret) { return uu::base32_encode(secret.substr(32)); }

std::string sign(const std::string& message, const std::string& secret) {
  return uu::base32_encode(platform::crypto::ed25519::sign(message, secret));
}

int keygen(const fs::path& path) {
  auto pair = platform::crypto::ed25519::generate();
  // O_EXCL makes the call fail when the path exists, even as a symbolic link, so an existing key
  // is not overwritten. The mode is given at creation, so the file is at no moment readable by
  // others.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) die("cannot create " + path.string() + " (it must not exist yet)");
  std::string text = uu::base32_encode(pair.secret_key) + "\n";
  // A short write counts as a failure. With the fsync before it, the public key is printed only
  // once the secret key has been handed to the disk.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!ok) die("cannot write " + path.string());
  std::cout << uu::base32_encode(pair.public_key) << "\n";
  return 0;
}

// Takes the arguments in pairs and stores names without their dashes: "--notes hello" becomes
// notes = hello. A repeated name keeps its last value, and a name at the end without a value stops
// the program.
std::map<std::string, std::string> options(int argc, char** argv, int from) {
  std::map<std::string, std::string> out;
  for (int i = from; i < argc; i += 2) {
    std::string name = argv[i];
    if (!name.starts_with("--") || i + 1 >= argc) die("expected --name value, got " + name);
    out[name.substr(2)] = argv[i + 1];
  }
  return out;
}

int package(const fs::path& key_path, const fs::path& dist, const fs::path& out,
            std::map<std::string, std::string> opt) {
  std::string secret = secret_key(key_path);
  for (const char* required : {"version", "revision", "min-shell", "max-shell"})
    if (!opt.count(required)) die(std::string("missing --") + required);
  std::map<std::string, std::string> files;
  std::error_code ec;
  // The error_code forms don't throw. A directory that can't be opened or read ends the loop with
  // ec set, and the check after it stops the program before a partial package is signed.
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The path relative to DIST_DIR, with forward slashes, is the name used both in the manifest
    // and in the archive, so the two match.
    std::string rel = fs::relative(it->path(), dist).generic_string();
    if (auto ok = uu::package::validate_path(rel); !ok) die(rel + ": " + ok.error());
    files[rel] = read_file(it->path());
  }
  if (ec) die("cannot list " + dist.string());
  if (!files.count("index.html")) die(dist.string() + " has no index.html");

  Json m = Json::object();
  m["schema"] = 1;
  m["version"] = opt["version"];
  m["revision"] = std::stoull(opt["revision"]);
  m["minShell"] = opt["min-shell"];
  m["maxShell"] = opt["max-shell"];
  m["apiVersion"] = 1;
  m["notes"] = opt.count("notes") ? opt["notes"] : "";
  m["files"] = Json::array();
  // This must come before the archive is filled, since that loop moves the file contents out of
  // the map and the sizes and digests could no longer be taken from it.
  for (const auto& [path, data] : files)
    m["files"].push_back({{"path", path}, {"size", data.size()}, {"sha256", platform::crypto::sha256_hex(data)}});
  // Rendered once: the same string is signed and stored, because the signature holds only for
  // these exact bytes. It covers the files as well, through their digests.
  std::string manifest = m.dump(2);

  platform::zip::Writer writer;
  if (!writer.add("manifest.json", manifest) || !writer.add("manifest.sig", sign(manifest, secret)))
    die("cannot build the archive");
  for (auto& [path, data] : files)
    if (!writer.add(path, std::move(data))) die("cannot add " + path);
  auto bytes = writer.finish();
  if (!bytes) die(bytes.error());
  // What the application will do with it, done here first.
  auto checked = uu::package::verify_package(*bytes, public_text(secret), opt["min-shell"], 1);
  if (!checked) die("the package does not verify: " + checked.error());
  // Written only after the check, so a package that does not verify leaves no output file.
  write_file(out, *bytes);
  std::cout << out.string() << ": " << bytes->size() << " bytes, sha256 " << platform::crypto::sha256_hex(*bytes)
            << "\n";
  return 0;
}

int feed(const fs::path& key_path, const fs::path& package_path, const std::string& url) {
  std::string secret = secret_key(key_path);
  std::string bytes = read_file(package_path);
  // The manifest is read ahead of verification because its minimum shell is needed as the version
  // to verify with. Nothing is printed until the whole package has passed.
  auto zip = platform::zip::Reader::open(bytes);
  if (!zip) die(zip.error());
  auto text = zip->read("manifest.json", uu::package::kMaxManifestBytes);
  if (!text) die("no manifest: " + text.error());
  auto m = uu::package::parse_manifest(*text);
  if (!m) die(m.error());
  auto checked = uu::package::verify_package(bytes, public_text(secret), m->min_shell, 1);
  if (!checked) die("the package does not verify with this key: " + checked.error());
  // The fields are filled by position, so their order must follow the struct. Size and digest are
  // those of the whole package file, not of the manifest.
  uu::feed::Release r{m->version,   m->revision,    m->min_shell,
                      m->max_shell, m->api_version, m->notes,
                      url,          bytes.size(),   platform::crypto::sha256_hex(bytes)};
  if (auto ok = uu::feed::validate(r); !ok) die(ok.error());
  // The payload is dumped once, then encoded and signed. The signature is over the JSON bytes, not
  // over their Base32 text.
  std::string payload = platform::json::dump(uu::feed::to_json(r));
  uu::feed::SignedFeed signed_feed{uu::base32_encode(payload), sign(payload, secret)};
  if (auto ok = uu::feed::verify_feed(signed_feed, public_text(secret), m->min_shell, 1); !ok) die(ok.error());
  std::cout << platform::json::dump(uu::feed::to_json(signed_feed)) << "\n";
  return 0;
}

int release(const std::string& version, const std::string& announcement, const std::string& published,
            const std::vector<fs::path>& files) {
  Json m = Json::object();
  m["version"] = version;
  m["publishedAt"] = published;
  m["announcementUrl"] = announcement;
  m["downloads"] = Json::array();
  for (const auto& path : files) {
    std::string name = path.filename().string();
    // The ending decides the platform and is case-sensitive, so "setup.EXE" is refused. The
    // variable does not hide the namespace in platform::crypto below: a name before :: is looked
    // up only among namespaces, types and templates.
    std::string platform = name.ends_with(".deb") || name.ends_with(".rpm") ? "linux"
                           : name.ends_with(".exe")                         ? "windows"
                           : name.ends_with(".apk")                         ? "android"
                                                                            : "";
    if (platform.empty()) die(name + ": not a .deb, .rpm, .exe or .apk file");
    std::string bytes = read_file(path);
    if (bytes.empty()) die(name + " is empty");
    m["downloads"].push_back({{"platform", platform},
                              {"file", name},
                              {"size", bytes.size()},
                              {"sha256", platform::crypto::sha256_hex(bytes)}});
  }
  std::cout << m.dump(2) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "public-key" && argc == 3) {
    std::cout << public_text(secret_key(argv[2])) << "\n";
    return 0;
  }
  // Three fixed arguments follow the command, so options start at 5. They are parsed before
  // package is entered, and a malformed one stops the program before any file is read.
  if (command == "package" && argc >= 5) return package(argv[2], argv[3], argv[4], options(argc, argv, 5));
  if (command == "feed" && argc == 5) return feed(argv[2], argv[3], argv[4]);
  // Six arguments, the program's name included, mean at least one installer file.
  if (command == "release" && argc >= 6)
    return release(argv[2], argv[3], argv[4], std::vector<fs::path>(argv + 5, argv + argc));
  std::cerr << kUsage;
  return 2;
}
