#include "platform/secrets/secrets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace {

using platform::secrets::Sealer;

// What every sealer must do, whatever holds its key.
void expect_sound_sealing(Sealer& sealer, Sealer& stranger) {
  const std::string marker = "marker-secret-7f3a";
  auto sealed = sealer.seal(marker);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(platform::secrets::is_sealed(*sealed));
  EXPECT_EQ(sealed->find(marker), std::string::npos);
  EXPECT_NE(*sealed, *sealer.seal(marker)) << "each sealing takes a fresh nonce";
  EXPECT_EQ(*sealer.unseal(*sealed), marker);
  EXPECT_EQ(*sealer.unseal("plain-from-an-older-database"), "plain-from-an-older-database");
  EXPECT_EQ(*sealer.seal(""), "");

  std::string tampered = *sealed;
  // A character well inside the ciphertext: the last ones may only carry base64 padding bits.
  size_t at = platform::secrets::sealed_prefix.size() + 30;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(sealer.unseal(tampered));
  EXPECT_FALSE(sealer.unseal(std::string(platform::secrets::sealed_prefix) + "!!"));
  auto foreign = stranger.seal(marker);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(sealer.unseal(*foreign)) << "another key opens nothing";
}

TEST(Secrets, FileKeySealsAndKeepsItsFilePrivate) {
  test_support::TempDir dir;
  auto sealer = platform::secrets::file_sealer(dir / "profile" / "key");
  auto stranger = platform::secrets::file_sealer(dir / "other-key");
  EXPECT_FALSE(sealer->unseal(std::string(platform::secrets::sealed_prefix) + "AAAA")) << "no key yet: nothing opens";
  expect_sound_sealing(*sealer, *stranger);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "profile" / "key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // A new sealer over the same file reads the same key.
  auto sealed = sealer->seal("again");
  EXPECT_EQ(*platform::secrets::file_sealer(dir / "profile" / "key")->unseal(*sealed), "again");
}

TEST(Secrets, DesktopKeyLivesInTheSecretServiceWhenOneAnswers) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (scripts/test starts one)";
  test_support::TempDir dir;
  std::string id = "com.tidewell.app.qa-secrets-" + dir.path().filename().string();
  auto sealer = platform::secrets::desktop_sealer(id, dir / "fallback.key");
  auto stranger = platform::secrets::desktop_sealer(id + "-other", dir / "other.key");
  expect_sound_sealing(*sealer, *stranger);
  // With a Secret Service, no key file is written; a fresh sealer finds the key there again.
  if (!std::filesystem::exists(dir / "fallback.key")) {
    auto sealed = sealer->seal("kept");
    EXPECT_EQ(*platform::secrets::desktop_sealer(id, dir / "fallback.key")->unseal(*sealed), "kept");
  }
}

}  // namespace
