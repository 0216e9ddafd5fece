// The sealing key in the desktop's Secret Service, with a key file only where no Secret Service answers.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/crypto/digest.hpp"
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

// Whether the session bus has, or can start, a Secret Service.
bool secret_service_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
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

std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// The stored key, none when the Secret Service holds none for this profile, or the service's refusal.
Expected<std::optional<std::string>, std::string> keyring_lookup(const std::string& application) {
  GError* error = nullptr;
  gchar* stored =
      secret_password_lookup_sync(key_schema(), nullptr, &error, "application", application.c_str(), nullptr);
  // A locked or refusing keyring is an error: making a new key would orphan every sealed value.
  if (error) return unexpected("the Secret Service refused the sealing key: " + take_message(error));
  if (!stored) return std::optional<std::string>();
  auto key = crypto::base64_decode(stored);
  secret_password_free(stored);
  if (!key || key->size() != 32) return unexpected(std::string("the sealing key in the Secret Service is damaged"));
  return std::optional<std::string>(*key);
}

Expected<std::string, std::string> keyring_store_new(const std::string& application) {
  GError* error = nullptr;
  std::string key = crypto::random_bytes(32);
  std::string encoded = crypto::base64_encode(key);
  std::string label = "Quillmoor sealing key (" + application + ")";
  if (!secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), encoded.c_str(), nullptr,
                                  &error, "application", application.c_str(), nullptr))
    return unexpected("the Secret Service did not store the sealing key: " + take_message(error));
  return key;
}

}  // namespace

std::shared_ptr<Sealer> desktop_sealer(std::string application_id, std::filesystem::path fallback_key_file) {
  return sealer_over([application_id, fallback_key_file](bool create) -> Expected<std::string, std::string> {
    if (!secret_service_present()) return file_key(fallback_key_file, create);
    auto stored = keyring_lookup(application_id);
    if (!stored) return unexpected(std::move(stored).error());
    if (*stored) return **stored;
    // A key made while this desktop had no Secret Service still opens what it sealed.
    if (std::filesystem::exists(fallback_key_file)) return file_key(fallback_key_file, false);
    if (!create) return unexpected(std::string("the Secret Service holds no sealing key for this profile"));
    return keyring_store_new(application_id);
  });
}

}  // namespace platform::secrets
