#pragma once
// The one secrets layer for every credential. A sealed value is a versioned prefix and authenticated
// ciphertext; the random key, one per application identifier, lives in the Secret Service, or on a desktop
// without one in a 0600 file outside the database and backups.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace platform::secrets {

inline constexpr std::string_view sealed_prefix = "qmsealed1:";

bool is_sealed(std::string_view stored);

class Sealer {
 public:
  virtual ~Sealer() = default;
  // Seals a plain value; the empty text stays empty (it means "none").
  virtual Expected<std::string, std::string> seal(std::string_view plain) = 0;
  // Unseals a stored value. A plain value from an older database is returned as it is. A value that cannot be
  // unsealed fails: the caller asks the user to enter it again. Never call on the main thread: a locked keyring
  // blocks.
  virtual Expected<std::string, std::string> unseal(std::string_view stored) = 0;
};

// How long one call to the Secret Service may take, an unlock prompt included, before it fails.
inline constexpr std::chrono::milliseconds keyring_wait{30'000};

// Keeps the key in the Secret Service under `application_id`, falling back to `fallback_key_file` only when no
// Secret Service answers. A locked or refusing keyring is an error, never a reason to make a new key; so is one
// that does not answer within `wait`.
std::shared_ptr<Sealer> desktop_sealer(std::string application_id, std::filesystem::path fallback_key_file,
                                       std::chrono::milliseconds wait = keyring_wait);

// A sealer over a key file alone (the test driver's profile; desktops without a Secret Service).
std::shared_ptr<Sealer> file_sealer(std::filesystem::path key_file);

}  // namespace platform::secrets
