#pragma once
// Building blocks of the sealers: the sealing itself and where a key comes from.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/secrets/secrets.hpp"

namespace platform::secrets {

Expected<std::string, std::string> seal_with_key(const std::string& key, std::string_view plain);
Expected<std::string, std::string> unseal_with_key(const std::string& key, std::string_view stored);
// Reads the 32-byte key of a 0600 file, creating it when `create` is set and it does not exist.
Expected<std::string, std::string> file_key(const std::filesystem::path& path, bool create);
// The key that the file holds, none when there is no file.
Expected<std::optional<std::string>, std::string> stored_file_key(const std::filesystem::path& path);

// Every key that may have sealed a profile's values; the first one seals.
using Keys = std::vector<std::string>;
// A sealer whose keys come from `source` (called with create = true only when sealing). A value opens with any
// of them; one that opens with none makes the sealer ask `source` again, since another instance may have made a key
// meanwhile.
std::shared_ptr<Sealer> sealer_over_keys(std::function<Expected<Keys, std::string>(bool create)> source);
// The same over a source of one key.
std::shared_ptr<Sealer> sealer_over(std::function<Expected<std::string, std::string>(bool create)> source);

}  // namespace platform::secrets
