#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/store/store.hpp"
#include "platform/secrets/secrets.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using test_support::read_file;

TEST(Credentials, AppearInNoDatabaseFile) {
  test_support::TempDir dir;
  auto store = tidewell_core::store::Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  ASSERT_TRUE(store);
  const std::string marker = "credential-marker-93b1";
  ASSERT_TRUE(store->set_x_auth(std::make_pair(marker, marker + "-ct0")));
  auto login = store->x_auth();
  ASSERT_TRUE(login && *login);
  EXPECT_EQ((*login)->first, marker);
  for (const char* name : {"tidewell.db", "tidewell.db-wal", "tidewell.db-shm"})
    if (std::filesystem::exists(dir / name)) {
      EXPECT_EQ(read_file(dir / name).find(marker), std::string::npos) << name;
    }
}

}  // namespace
