#include "platform/secrets/secrets.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/files.hpp"
#include "platform/secrets/key_source.hpp"
#include "tests/platform/secrets/private_bus.hpp"
#include "tests/support/at_once.hpp"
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

// What a process answers when it seals `plain` with `sealer`: the sealed text, or "failed: " and the reason.
std::string sealed_or_failure(Sealer& sealer, const std::string& plain) {
  auto sealed = sealer.seal(plain);
  return sealed ? *sealed : "failed: " + sealed.error();
}

TEST(Secrets, ProcessesMakingTheFirstKeyAtOnceAllSealWithTheOneThatStays) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::TempDir dir;
    auto key_file = dir / "profile" / "key";
    auto answers = test_support::in_processes_at_once(4, [&](int i) {
      auto sealer = platform::secrets::file_sealer(key_file);
      return sealed_or_failure(*sealer, "value-" + std::to_string(i));
    });
    auto later = platform::secrets::file_sealer(key_file);
    for (size_t i = 0; i < answers.size(); ++i) {
      ASSERT_TRUE(platform::secrets::is_sealed(answers[i])) << answers[i];
      auto plain = later->unseal(answers[i]);
      EXPECT_TRUE(plain && *plain == "value-" + std::to_string(i)) << (plain ? *plain : plain.error());
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "profile"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"key"}) << "no temporary file stays behind";
    if (HasFailure()) return;
  }
}

TEST(Secrets, AKeyFileThatIsNoRegularFileIsRefusedAtOnce) {
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "key").c_str(), 0600), 0);
  // A writer with bytes waiting, so that a reader that took the pipe for a file gets a key instead of hanging.
  int writer = ::open((dir / "key").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, std::string(64, 'k').data(), 64), 64);
  auto sealer = platform::secrets::file_sealer(dir / "key");
  EXPECT_FALSE(sealer->seal("x")) << "a pipe is neither read nor replaced";
  EXPECT_FALSE(sealer->unseal(std::string(platform::secrets::sealed_prefix) + "AAAA"));
  ::close(writer);
}

// A key file that others may read is made private before its key is used; one that is no key is refused and left
// as it is, never replaced by a new key.
TEST(Secrets, AKeyFileIsUsedOnlyPrivateAndWholeAndNeverReplaced) {
  test_support::TempDir dir;
  const std::string key(32, 'k');
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool used;
  };
  for (const Case& c : {Case{"readable by all", key, 0644, true}, Case{"readable by its group", key, 0640, true},
                        Case{"private", key, 0600, true}, Case{"empty", "", 0600, false},
                        Case{"short", key.substr(0, 31), 0600, false}, Case{"long", key + "k", 0600, false}}) {
    SCOPED_TRACE(c.name);
    auto path = dir / c.name;
    {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
      ::close(fd);
    }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    auto sealed = platform::secrets::file_sealer(path)->seal("value");
    EXPECT_EQ(static_cast<bool>(sealed), c.used) << (sealed ? *sealed : sealed.error());
    if (sealed) {
      EXPECT_EQ(*platform::secrets::unseal_with_key(key, *sealed), "value");
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    if (c.used) {
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(static_cast<size_t>(info.st_size), c.bytes.size()) << "the file is left as it was";
  }
}

TEST(Secrets, AKeyFetchThatWaitsHoldsBackNoOtherSeal) {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool release = false;
  // A key source that answers only when let go, as a keyring behind an unlock prompt does.
  auto sealer = platform::secrets::sealer_over([&](bool) -> platform::Expected<std::string, std::string> {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return std::string(32, 'k');
  });
  std::thread first([&] { EXPECT_TRUE(sealer->seal("one")); });
  std::thread second([&] { EXPECT_TRUE(sealer->seal("two")); });
  {
    std::unique_lock lock(mutex);
    // Bounded only so that a fault fails the test instead of hanging it.
    bool both = changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == 2; });
    EXPECT_TRUE(both) << "the second seal waited behind the first one's fetch";
    release = true;
  }
  changed.notify_all();
  first.join();
  second.join();
}

TEST(Secrets, DesktopKeyLivesInTheSecretServiceWhenOneAnswers) {
  RUN_ON_A_PRIVATE_BUS(true);
  test_support::TempDir dir;
  std::string id = "com.tidewell.app.qa-secrets-" + dir.path().filename().string();
  auto sealer = platform::secrets::desktop_sealer(id, dir / "fallback.key");
  auto stranger = platform::secrets::desktop_sealer(id + "-other", dir / "other.key");
  expect_sound_sealing(*sealer, *stranger);
  EXPECT_FALSE(std::filesystem::exists(dir / "fallback.key")) << "with a Secret Service no key file is written";
  // A fresh sealer finds the key there again.
  auto sealed = sealer->seal("kept");
  EXPECT_EQ(*platform::secrets::desktop_sealer(id, dir / "fallback.key")->unseal(*sealed), "kept");
}

TEST(Secrets, ProcessesMakingTheFirstKeyringKeyAtOnceAllSealWithTheOneThatStays) {
  RUN_ON_A_PRIVATE_BUS(true);
  // This process talks to the bus only once every round has run: a fork would not carry its connection along.
  test_support::TempDir dir;
  struct Round {
    std::string id;
    std::vector<std::string> answers;
  };
  std::vector<Round> rounds;
  for (int round = 0; round < 15; ++round) {
    std::string id = "com.tidewell.app.qa-race-" + dir.path().filename().string() + "-" + std::to_string(round);
    rounds.push_back({id, test_support::in_processes_at_once(4, [&](int i) {
                        auto sealer = platform::secrets::desktop_sealer(id, dir / "secrets.key");
                        return sealed_or_failure(*sealer, "value-" + std::to_string(i));
                      })});
  }
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.id);
    auto later = platform::secrets::desktop_sealer(round.id, dir / "secrets.key");
    for (size_t i = 0; i < round.answers.size(); ++i) {
      ASSERT_TRUE(platform::secrets::is_sealed(round.answers[i])) << round.answers[i];
      auto plain = later->unseal(round.answers[i]);
      EXPECT_TRUE(plain && *plain == "value-" + std::to_string(i)) << (plain ? *plain : plain.error());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "secrets.key"));
}

// A Secret Service that comes and goes: an instance started while it was away seals with a key file of its own,
// and one started beside it seals with the keyring's key. Whichever way the two keys came to be, every value sealed
// with either one still opens, in a sealer that was already running and in one started afterwards.
TEST(Secrets, ValuesSealedWithTheKeyringKeyAndWithAKeyFileBothStayReadable) {
  RUN_ON_A_PRIVATE_BUS(true);
  test_support::TempDir dir;
  struct Order {
    const char* name;
    bool keyring_first;
  };
  for (const Order order : {Order{"keyring key first", true}, Order{"key file first", false}}) {
    SCOPED_TRACE(order.name);
    std::string id = "com.tidewell.app.qa-both-" + dir.path().filename().string() + (order.keyring_first ? "-k" : "-f");
    auto key_file = dir / (std::string(order.name) + ".key");
    auto with_keyring = platform::secrets::desktop_sealer(id, key_file);
    // What an instance seals when it finds no Secret Service on its bus.
    auto without_keyring = platform::secrets::file_sealer(key_file);
    auto first = (order.keyring_first ? with_keyring : without_keyring)->seal("first-secret");
    ASSERT_TRUE(first) << first.error();
    auto second = (order.keyring_first ? without_keyring : with_keyring)->seal("second-secret");
    ASSERT_TRUE(second) << second.error();
    auto third = with_keyring->seal("third-secret");
    ASSERT_TRUE(third) << third.error();
    auto restarted = platform::secrets::desktop_sealer(id, key_file);
    for (auto* sealer : {with_keyring.get(), restarted.get()}) {
      for (const auto& [stored, plain] : {std::pair{*first, "first-secret"}, std::pair{*second, "second-secret"},
                                          std::pair{*third, "third-secret"}}) {
        auto opened = sealer->unseal(stored);
        EXPECT_TRUE(opened && *opened == plain) << plain << ": " << (opened ? *opened : opened.error());
      }
    }
  }
}

// Instances with and without a Secret Service on their bus, started together on one new profile: nothing that any
// of them sealed is lost once the profile starts again with the Secret Service.
TEST(Secrets, InstancesWithAndWithoutTheKeyringStartedTogetherLoseNoSecret) {
  RUN_ON_A_PRIVATE_BUS(true);
  // As above, this process reaches the bus only after every round has run.
  test_support::TempDir dir;
  struct Round {
    std::string id;
    std::filesystem::path key_file;
    std::vector<std::string> answers;
  };
  std::vector<Round> rounds;
  for (int round = 0; round < 40; ++round) {
    std::string id = "com.tidewell.app.qa-mixed-" + dir.path().filename().string() + "-" + std::to_string(round);
    auto key_file = dir / ("secrets-" + std::to_string(round) + ".key");
    rounds.push_back({id, key_file, test_support::in_processes_at_once(4, [&](int i) {
                        auto sealer = i % 2 ? platform::secrets::file_sealer(key_file)
                                            : platform::secrets::desktop_sealer(id, key_file);
                        return sealed_or_failure(*sealer, "value-" + std::to_string(i));
                      })});
  }
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.id);
    auto later = platform::secrets::desktop_sealer(round.id, round.key_file);
    for (size_t i = 0; i < round.answers.size(); ++i) {
      ASSERT_TRUE(platform::secrets::is_sealed(round.answers[i])) << round.answers[i];
      auto plain = later->unseal(round.answers[i]);
      EXPECT_TRUE(plain && *plain == "value-" + std::to_string(i)) << (plain ? *plain : plain.error());
    }
  }
}

// An instance that stopped while it made the first key (stopped, not ended: its lock stays held) holds back no
// other instance's seal for longer than that instance's own keyring calls could take; once the lock is free again
// the key is made as at any first seal.
TEST(Secrets, AnInstanceStuckMakingTheFirstKeyHoldsNoSealForEver) {
  RUN_ON_A_PRIVATE_BUS(true);
  test_support::TempDir dir;
  auto key_file = dir / "secrets.key";
  auto stuck = platform::files::FileLock::open(dir / "secrets.key.lock");
  ASSERT_TRUE(stuck);
  ASSERT_EQ(*stuck->change(platform::files::FileLock::Mode::Exclusive), platform::files::FileLock::Outcome::Taken);
  auto sealer = platform::secrets::desktop_sealer("com.tidewell.app.qa-stuck-" + dir.path().filename().string(),
                                                  key_file, std::chrono::milliseconds(500));
  auto answer = std::make_shared<std::promise<std::string>>();
  auto answered = answer->get_future();
  std::thread([sealer, answer] {
    auto sealed = sealer->seal("value");
    answer->set_value(sealed ? "sealed" : sealed.error());
  }).detach();
  // Bounded only so that a fault fails the test instead of hanging it.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the seal waits for ever behind the stuck instance";
  EXPECT_NE(answered.get().find("another instance"), std::string::npos);
  stuck->release();
  auto sealed = sealer->seal("value");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(*sealer->unseal(*sealed), "value");
}

// A session bus that takes the connection and never answers (a daemon that hangs) ends a seal within the time-out
// too, and is no reason to make a key file: the Secret Service behind it may hold the key.
TEST(Secrets, ABusThatNeverAnswersFailsWithinTheTimeOutAndMakesNoKey) {
  test_support::TempDir dir;
  auto socket_path = dir / "bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // connections wait in the backlog and are never answered
  auto answers = test_support::in_processes_at_once(1, [&](int) {
    ::alarm(60);  // bounded only so that a fault fails the test instead of hanging it
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);
    auto sealer = platform::secrets::desktop_sealer("com.tidewell.app.qa-hung-bus", dir / "secrets.key",
                                                    std::chrono::milliseconds(500));
    return sealed_or_failure(*sealer, "value");
  });
  ::close(listener);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("did not answer within"), std::string::npos) << answers[0];
  EXPECT_FALSE(std::filesystem::exists(dir / "secrets.key")) << "a bus that does not answer makes no key file";
}

// Drops every call that reaches the connection, so that none is ever answered.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

TEST(Secrets, AKeyringThatNeverAnswersFailsWithinItsTimeOutAndMakesNoKey) {
  RUN_ON_A_PRIVATE_BUS(false);
  // A Secret Service that takes every call and answers none, as a keyring does whose prompt cannot be shown.
  GError* error = nullptr;
  GDBusConnection* mute =
      g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  ASSERT_TRUE(mute) << error->message;
  g_dbus_connection_add_filter(mute, drop_calls, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      mute, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_TRUE(owned) << error->message;
  g_variant_unref(owned);

  test_support::TempDir dir;
  auto sealer = platform::secrets::desktop_sealer("com.tidewell.app.qa-mute", dir / "secrets.key",
                                                  std::chrono::milliseconds(1000));
  // Two seals at once: each ends with the time-out, neither waits behind the other.
  std::vector<std::string> failures(2);
  std::vector<std::thread> threads;
  for (auto& failure : failures)
    threads.emplace_back([&] {
      auto sealed = sealer->seal("value");
      failure = sealed ? "sealed" : sealed.error();
    });
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    EXPECT_NE(failure.find("the Secret Service did not answer within 1 s"), std::string::npos) << failure;
  EXPECT_FALSE(std::filesystem::exists(dir / "secrets.key")) << "a keyring that does not answer makes no new key";
  g_object_unref(mute);
}

}  // namespace
