#include <gtest/gtest.h>

#include "core/store/store.hpp"
#include "platform/secrets/secrets.hpp"
#include "platform/sql/sql.hpp"
#include "tests/support/at_once.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_core::store::Store;

// Opens the store in `count` processes let go at the same moment, as instances started together do, each with its
// own sealer over the one key file of the profile. Gives each one's failure text, empty when it opened.
std::vector<std::string> open_at_once(const std::filesystem::path& dir, int count) {
  return test_support::in_processes_at_once(count, [&](int) {
    auto opened = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
    return opened ? std::string() : opened.error().display();
  });
}

// Instances that first start together on a database holding the single AI connection of an older version each
// seal its key while one of them moves it into a profile; whichever wins, the key it stored opens afterwards.
TEST(LegacyAiKey, SurvivesFirstStartsAtOnce) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::TempDir dir;
    {
      auto made = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
      ASSERT_TRUE(made) << made.error().display();
    }
    {
      auto db = platform::sql::Connection::open(dir / "tidewell.db", std::chrono::milliseconds(5000));
      ASSERT_TRUE(db);
      ASSERT_TRUE((*db)->exec(
          "INSERT INTO settings (key, value) VALUES ('ai_provider', 'openai'), ('ai_api_key', 'legacy-key')"));
    }
    std::filesystem::remove(dir / "key");  // nothing was sealed yet: the first starts make the key
    for (const auto& failure : open_at_once(dir.path(), 4)) EXPECT_EQ(failure, "");
    auto store = Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
    ASSERT_TRUE(store) << store.error().display();
    auto profiles = store->list_ai_profiles();
    ASSERT_TRUE(profiles) << profiles.error().display();
    ASSERT_EQ(profiles->size(), 1u);
    EXPECT_FALSE(profiles->front().key_unreadable);
    EXPECT_EQ(profiles->front().api_key, "legacy-key");
    if (HasFailure()) return;
  }
}

}  // namespace
