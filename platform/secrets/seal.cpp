// Sealing with a 32-byte key: "qmsealed1:" + base64(nonce || secretbox ciphertext).
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/crypto/digest.hpp"
#include "platform/files/bounded_read.hpp"
#include "platform/files/files.hpp"
#include "platform/files/regular.hpp"
#include "platform/secrets/key_source.hpp"
#include "platform/secrets/secrets.hpp"

namespace platform::secrets {

namespace {
constexpr std::string_view wrong_key = "the stored secret was sealed with another key";
}  // namespace

bool is_sealed(std::string_view stored) { return stored.starts_with(sealed_prefix); }

Expected<std::string, std::string> seal_with_key(const std::string& key, std::string_view plain) {
  if (plain.empty()) return std::string();
  if (sodium_init() < 0) return unexpected(std::string("libsodium failed to start"));
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, reinterpret_cast<const unsigned char*>(key.data()));
  return std::string(sealed_prefix) + crypto::base64_encode(box);
}

Expected<std::string, std::string> unseal_with_key(const std::string& key, std::string_view stored) {
  if (!is_sealed(stored)) return std::string(stored);  // a plain value of an older database
  auto box = crypto::base64_decode(stored.substr(sealed_prefix.size()));
  if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return unexpected(std::string("the stored secret is damaged"));
  if (sodium_init() < 0) return unexpected(std::string("libsodium failed to start"));
  const auto* nonce = reinterpret_cast<const unsigned char*>(box->data());
  size_t cipher_size = box->size() - crypto_secretbox_NONCEBYTES;
  std::string plain(cipher_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 cipher_size, nonce, reinterpret_cast<const unsigned char*>(key.data())) != 0)
    return unexpected(std::string(wrong_key));
  return plain;
}

namespace {

// The key that the file holds; none when there is no file. Only a regular file is read, so a pipe put in its
// place answers at once. A key file that others may read (copied in by hand, say) is made private again before
// it is used.
Expected<std::optional<std::string>, std::string> read_key_file(const std::filesystem::path& path) {
  auto file = files::open_regular(path);
  if (!file) {
    if (file.error().kind == files::ReadFailure::Kind::Os && file.error().code == ENOENT)
      return std::optional<std::string>();
    return unexpected("the key file " + path.string() + " cannot be read");
  }
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return unexpected("the key file " + path.string() + " cannot be read");
  if ((info.st_mode & 077) != 0 && ::fchmod(file->get(), 0600) != 0)
    return unexpected("the key file " + path.string() + " is readable by others and cannot be made private");
  auto bytes = files::read_to_end(*file, 64);
  if (!bytes) return unexpected("the key file " + path.string() + " cannot be read");
  if (bytes->size() != 32) return unexpected("the key file " + path.string() + " is damaged");
  return std::optional<std::string>(std::move(*bytes));
}

// Puts the whole file `from` at `to` unless something is there already: 0, or the system's error number
// (EEXIST when another file got there first).
int place_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  int code = errno;
  // A file system without hard links may still rename without replacing.
  if (code == EPERM || code == EOPNOTSUPP || code == ENOSYS) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    code = errno;
  }
  return code;
}

}  // namespace

Expected<std::optional<std::string>, std::string> stored_file_key(const std::filesystem::path& path) {
  return read_key_file(path);
}

Expected<std::string, std::string> file_key(const std::filesystem::path& path, bool create) {
  QM_TRY(auto existing, read_key_file(path));
  if (existing) return std::move(*existing);
  if (!create) return unexpected("no key file at " + path.string());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // The new key is written whole under a name of its own and only then put in place, never over a key that is
  // there: of two processes making the first key at once, one wins, and the other takes the key that won. A
  // key that was replaced would leave whatever it sealed unreadable.
  std::string key = crypto::random_bytes(32);
  auto temporary = path.parent_path() / (".key-" + crypto::to_hex(crypto::random_bytes(8)) + ".tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected("cannot create the key file " + path.string());
  bool written = ::write(fd, key.data(), key.size()) == 32 && ::fsync(fd) == 0;
  ::close(fd);
  int placed = written ? place_without_replacing(temporary, path) : EIO;
  ::unlink(temporary.c_str());
  if (placed == EEXIST) {
    QM_TRY(auto winner, read_key_file(path));
    if (!winner) return unexpected("the key file " + path.string() + " vanished while it was made");
    return std::move(*winner);
  }
  if (placed != 0) return unexpected("cannot write the key file " + path.string());
  (void)files::sync_path(path.parent_path());
  return key;
}

namespace {

bool contains(const Keys& keys, const std::string& key) {
  for (const auto& known : keys)
    if (known == key) return true;
  return false;
}

class KeySealer : public Sealer {
 public:
  explicit KeySealer(std::function<Expected<Keys, std::string>(bool create)> source) : source_(std::move(source)) {}

  Expected<std::string, std::string> seal(std::string_view plain) override {
    if (plain.empty()) return std::string();
    auto keys = get(true);
    if (!keys) return unexpected(std::move(keys).error());
    return seal_with_key(keys->front(), plain);
  }

  Expected<std::string, std::string> unseal(std::string_view stored) override {
    if (!is_sealed(stored)) return std::string(stored);
    auto keys = get(false);
    if (!keys) return unexpected(std::move(keys).error());
    auto opened = unseal_with_any(*keys, stored);
    if (opened || opened.error() != wrong_key) return opened;
    // Another instance may have made a key of its own since this one fetched its keys: one that found no
    // Secret Service writes a key file, one beside a keyring stores a key there.
    auto fresh = source_(false);
    if (!fresh) return opened;
    Keys added;
    for (auto& key : *fresh)
      if (!contains(*keys, key)) added.push_back(std::move(key));
    if (added.empty()) return opened;
    {
      std::lock_guard lock(mutex_);
      for (const auto& key : added)
        if (!contains(*keys_, key)) keys_->push_back(key);
    }
    return unseal_with_any(added, stored);
  }

 private:
  static Expected<std::string, std::string> unseal_with_any(const Keys& keys, std::string_view stored) {
    Expected<std::string, std::string> opened = unexpected(std::string(wrong_key));
    for (const auto& key : keys) {
      opened = unseal_with_key(key, stored);
      if (opened || opened.error() != wrong_key) return opened;
    }
    return opened;
  }

  // The keys are fetched once and kept; a failed fetch is tried again at the next use. No lock is held while
  // they are fetched: a keyring that does not answer must not hold back every other seal behind one call. Two
  // fetches at once end with the same keys, since a key is made exclusively, and the first ones kept stay.
  Expected<Keys, std::string> get(bool create) {
    {
      std::lock_guard lock(mutex_);
      if (keys_) return *keys_;
    }
    auto keys = source_(create);
    if (!keys) return keys;
    if (keys->empty()) return unexpected(std::string("no sealing key"));
    std::lock_guard lock(mutex_);
    if (!keys_) keys_ = std::move(*keys);
    return *keys_;
  }

  std::function<Expected<Keys, std::string>(bool)> source_;
  std::mutex mutex_;
  std::optional<Keys> keys_;
};

}  // namespace

std::shared_ptr<Sealer> sealer_over_keys(std::function<Expected<Keys, std::string>(bool create)> source) {
  return std::make_shared<KeySealer>(std::move(source));
}

std::shared_ptr<Sealer> sealer_over(std::function<Expected<std::string, std::string>(bool create)> source) {
  return sealer_over_keys([source = std::move(source)](bool create) -> Expected<Keys, std::string> {
    QM_TRY(auto key, source(create));
    return Keys{std::move(key)};
  });
}

std::shared_ptr<Sealer> file_sealer(std::filesystem::path key_file) {
  return sealer_over([key_file](bool create) { return file_key(key_file, create); });
}

}  // namespace platform::secrets
