#pragma once
#include <cstdint>
#include <vector>

namespace tidewell_core::store {

struct Migration {
  int64_t version;
  const char* description;
  const char* sql;
};

// Ordered by version, 1 to 20.
const std::vector<Migration>& migrations();

}  // namespace tidewell_core::store
