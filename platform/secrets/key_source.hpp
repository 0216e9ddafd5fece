#pragma once
// Building blocks of the sealers: the sealing itself and where a key comes from.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/secrets/secrets.hpp"

namespace platform::secrets {

Expected<std::string, std::string> seal_with_key(const std::string& key, std::string_view plain);
Expected<std::string, std::string> unseal_with_key(const std::string& key, std::string_view stored);
// Reads the 32-byte key of a 0600 file, creating it when `create` is set and it does not exist.
Expected<std::string, std::string> file_key(const std::filesystem::path& path, bool create);
// A sealer whose key comes from `source` (called with create = true only when sealing).
std::shared_ptr<Sealer> sealer_over(std::function<Expected<std::string, std::string>(bool create)> source);

}  // namespace platform::secrets
