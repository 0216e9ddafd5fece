// Sealing with a 32-byte key: "qmsealed1:" + base64(nonce || secretbox ciphertext).
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/crypto/digest.hpp"
#include "platform/secrets/key_source.hpp"
#include "platform/secrets/secrets.hpp"

namespace platform::secrets {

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
    return unexpected(std::string("the stored secret was sealed with another key"));
  return plain;
}

Expected<std::string, std::string> file_key(const std::filesystem::path& path, bool create) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string key(32, '\0');
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != 32) return unexpected("the key file " + path.string() + " is damaged");
    return key;
  }
  if (!create) return unexpected("no key file at " + path.string());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string key = crypto::random_bytes(32);
  auto temporary = path.string() + ".tmp";
  fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected("cannot create the key file " + path.string());
  bool written = ::write(fd, key.data(), key.size()) == 32 && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return unexpected("cannot write the key file " + path.string());
  }
  return key;
}

namespace {

class KeySealer : public Sealer {
 public:
  explicit KeySealer(std::function<Expected<std::string, std::string>(bool create)> source)
      : source_(std::move(source)) {}

  Expected<std::string, std::string> seal(std::string_view plain) override {
    if (plain.empty()) return std::string();
    auto key = get(true);
    if (!key) return unexpected(std::move(key).error());
    return seal_with_key(*key, plain);
  }

  Expected<std::string, std::string> unseal(std::string_view stored) override {
    if (!is_sealed(stored)) return std::string(stored);
    auto key = get(false);
    if (!key) return unexpected(std::move(key).error());
    return unseal_with_key(*key, stored);
  }

 private:
  // The key is fetched once and kept; a failed fetch is tried again at the next use.
  Expected<std::string, std::string> get(bool create) {
    std::lock_guard lock(mutex_);
    if (key_) return *key_;
    auto key = source_(create);
    if (key) key_ = *key;
    return key;
  }

  std::function<Expected<std::string, std::string>(bool)> source_;
  std::mutex mutex_;
  std::optional<std::string> key_;
};

}  // namespace

std::shared_ptr<Sealer> sealer_over(std::function<Expected<std::string, std::string>(bool create)> source) {
  return std::make_shared<KeySealer>(std::move(source));
}

std::shared_ptr<Sealer> file_sealer(std::filesystem::path key_file) {
  return sealer_over([key_file](bool create) { return file_key(key_file, create); });
}

}  // namespace platform::secrets
