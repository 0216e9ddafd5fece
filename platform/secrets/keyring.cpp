// The sealing key in the desktop's Secret Service, with a key file only where no Secret Service answers.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/crypto/digest.hpp"
#include "platform/files/files.hpp"
#include "platform/secrets/key_source.hpp"
#include "platform/secrets/secrets.hpp"

namespace platform::secrets {
namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.tidewell.app.SealingKey",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// Gives a keyring call a time-out: a watchdog cancels the call's cancellable when `wait` has passed. A keyring
// that cannot show its unlock prompt would otherwise never answer.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds wait) : cancellable_(g_cancellable_new()), wait_(wait) {
    watchdog_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, wait_, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  // The call's failure text: the time-out when the watchdog ended it.
  std::string failure(GError* error, std::string_view who = "the Secret Service") const {
    if (g_cancellable_is_cancelled(cancellable_)) {
      g_clear_error(&error);
      return std::string(who) + " did not answer within " + std::to_string(wait_.count() / 1000) + " s";
    }
    return take_message(error);
  }

 private:
  GCancellable* cancellable_;
  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watchdog_;
};

// Whether the session bus has, or can start, a Secret Service.
// A bus that takes the connection and never answers is an error: the service behind it may hold the key.
Expected<bool, std::string> secret_service_present(std::chrono::milliseconds wait) {
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  {
    Deadline deadline(wait);
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus && g_cancellable_is_cancelled(deadline.cancellable()))
      return unexpected(deadline.failure(error, "the session bus"));
  }
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool present = false;
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    bool has_owner = std::string_view(method) == "NameHasOwner";
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    method, has_owner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      continue;
    }
    if (has_owner) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      present = owned;
    } else {
      GVariantIter* names = nullptr;
      g_variant_get(reply, "(as)", &names);
      const char* name = nullptr;
      while (g_variant_iter_next(names, "&s", &name))
        if (std::string_view(name) == "org.freedesktop.secrets") present = true;
      g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    if (present) break;
  }
  g_object_unref(bus);
  return present;
}

// The stored key, none when the Secret Service holds none for this profile, or the service's refusal.
Expected<std::optional<std::string>, std::string> keyring_lookup(const std::string& application,
                                                                 std::chrono::milliseconds wait) {
  Deadline deadline(wait);
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(key_schema(), deadline.cancellable(), &error, "application",
                                              application.c_str(), nullptr);
  // A locked or refusing keyring is an error: making a new key would orphan every sealed value.
  if (error) {
    if (stored) secret_password_free(stored);
    return unexpected("the Secret Service refused the sealing key: " + deadline.failure(error));
  }
  if (!stored) return std::optional<std::string>();
  auto key = crypto::base64_decode(stored);
  secret_password_free(stored);
  if (!key || key->size() != 32) return unexpected(std::string("the sealing key in the Secret Service is damaged"));
  return std::optional<std::string>(*key);
}

Expected<void, std::string> keyring_store(const std::string& application, const std::string& key,
                                          std::chrono::milliseconds wait) {
  Deadline deadline(wait);
  GError* error = nullptr;
  std::string encoded = crypto::base64_encode(key);
  std::string label = "Quillmoor sealing key (" + application + ")";
  if (!secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), encoded.c_str(),
                                  deadline.cancellable(), &error, "application", application.c_str(), nullptr))
    return unexpected("the Secret Service did not store the sealing key: " + deadline.failure(error));
  return {};
}

// Makes the first key of this profile. A store replaces the entry that it finds, so two processes that each
// stored their own key would leave one of them sealing with a key that is gone. The first key is therefore
// made under a lock that every instance of this profile takes, by the one that still finds none, and whoever
// stored it then uses what the service holds.
Expected<std::string, std::string> keyring_create(const std::string& application,
                                                  const std::filesystem::path& fallback_key_file,
                                                  std::chrono::milliseconds wait) {
  auto lock_file = fallback_key_file;
  lock_file += ".lock";
  std::error_code ec;
  std::filesystem::create_directories(lock_file.parent_path(), ec);
  auto lock = files::FileLock::open(lock_file);
  if (!lock) return unexpected("cannot make the sealing key: " + lock.error());
  // The holder makes at most three keyring calls, each within its time-out. A holder that takes longer has
  // stopped (a process held in a debugger, say), and a seal does not wait on it for ever.
  auto until = std::chrono::steady_clock::now() + 3 * wait;
  for (;;) {
    auto taken = lock->change(files::FileLock::Mode::Exclusive);
    if (!taken) return unexpected("cannot make the sealing key: " + taken.error());
    if (*taken == files::FileLock::Outcome::Taken) break;
    if (std::chrono::steady_clock::now() >= until)
      return unexpected("cannot make the sealing key: another instance making it did not finish within " +
                        std::to_string(3 * wait.count() / 1000) + " s");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QM_TRY(auto found, keyring_lookup(application, wait));
  if (found) return std::move(*found);
  if (std::filesystem::exists(fallback_key_file)) return file_key(fallback_key_file, false);
  QM_CHECK(keyring_store(application, crypto::random_bytes(32), wait));
  QM_TRY(auto held, keyring_lookup(application, wait));
  if (!held) return unexpected(std::string("the Secret Service did not keep the sealing key"));
  return std::move(*held);
}

}  // namespace

std::shared_ptr<Sealer> desktop_sealer(std::string application_id, std::filesystem::path fallback_key_file,
                                       std::chrono::milliseconds keyring_wait) {
  return sealer_over_keys(
      [application_id, fallback_key_file, keyring_wait](bool create) -> Expected<Keys, std::string> {
        QM_TRY(bool present, secret_service_present(keyring_wait));
        if (!present) {
          QM_TRY(auto key, file_key(fallback_key_file, create));
          return Keys{std::move(key)};
        }
        QM_TRY(auto stored, keyring_lookup(application_id, keyring_wait));
        // A key file made while this desktop had no Secret Service (or by an instance started without one beside
        // this one) still opens what it sealed, whether or not the keyring holds a key too; the keyring's key seals.
        auto in_file = stored_file_key(fallback_key_file);
        if (stored) {
          Keys keys{std::move(*stored)};
          if (in_file && *in_file) keys.push_back(std::move(**in_file));
          return keys;
        }
        if (!in_file) return unexpected(std::move(in_file).error());
        if (*in_file) return Keys{std::move(**in_file)};
        if (!create) return unexpected(std::string("the Secret Service holds no sealing key for this profile"));
        QM_TRY(auto made, keyring_create(application_id, fallback_key_file, keyring_wait));
        return Keys{std::move(made)};
      });
}

}  // namespace platform::secrets
