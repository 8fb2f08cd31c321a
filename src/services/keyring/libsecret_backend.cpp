#include <libsecret/secret.h>

#include "services/keyring/keyring_secret_store.h"

namespace korvelt {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema built{};
    built.name = "com.korveltterminal.desktop.Credential";
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return built;
  }();
  return &schema;
}

// What the user can do about a keyring that is missing or locked; the library's own
// text follows it.
constexpr const char* kNoUnlockedKeyring =
    "No unlocked keyring (Secret Service) is available: sign in to a desktop session that runs one, or start "
    "gnome-keyring-daemon in a session bus";

// Failures that mean no Secret Service could be reached or used at all: no session bus
// (GLib could not even start a helper to find one), no service on it, a locked keyring,
// or a service without the collection that new items go into (a keyring daemon that
// never made its login keyring).
bool is_access_failure(const GError* error) {
  if (error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) return true;
  if (error->domain == SECRET_ERROR) {
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_ACCESS_DENIED:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// Takes ownership of `error`.
CredentialFailure failure_from(GError* error) {
  const std::string text = error->message != nullptr ? error->message : "unknown error";
  auto failure = is_access_failure(error)
                     ? CredentialFailure::no_storage_access(std::string(kNoUnlockedKeyring) + " (" + text + ").")
                     : CredentialFailure::platform_failure(text);
  g_error_free(error);
  return failure;
}

// One Secret Service item per entry, found by its `service` and `account` attributes.
class LibsecretBackend final : public CredentialBackend {
 public:
  CredentialResult<void> write(const CredentialEntry& entry, std::string_view bytes) override {
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, entry.target.c_str(), value, nullptr, &error,
        "service", entry.service.c_str(), "account", entry.user.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) return std::unexpected(failure_from(error));
    if (!stored) return std::unexpected(CredentialFailure::platform_failure("the item was not stored"));
    return {};
  }

  CredentialResult<std::string> read(const CredentialEntry& entry) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                            entry.service.c_str(), "account", entry.user.c_str(),
                                                            nullptr);
    if (error != nullptr) return std::unexpected(failure_from(error));
    if (value == nullptr) return std::unexpected(CredentialFailure::no_entry());
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string bytes(data, length);
    secret_value_unref(value);
    return bytes;
  }

  CredentialResult<void> remove(const CredentialEntry& entry) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                                        entry.service.c_str(), "account", entry.user.c_str(),
                                                        nullptr);
    if (error != nullptr) return std::unexpected(failure_from(error));
    if (!removed) return std::unexpected(CredentialFailure::no_entry());
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialBackend> make_libsecret_backend() { return std::make_shared<LibsecretBackend>(); }

}  // namespace korvelt
