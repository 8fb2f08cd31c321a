#include "tests/support/secret_service_env.h"

#include <cstdlib>

namespace korvelt::testing_support {

namespace {
constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
}

bool on_private_secret_service() { return private_keyring_setup() == "1"; }

std::string private_keyring_setup() {
  const char* setup = std::getenv("KORVELT_TEST_SECRET_SERVICE");
  return setup != nullptr ? setup : "";
}

ScopedUnreachableSecretService::ScopedUnreachableSecretService() {
  if (const char* previous = std::getenv(kBusVariable)) previous_ = previous;
  setenv(kBusVariable, "unix:path=/nonexistent/korvelt-test-no-bus", 1);
}

ScopedUnreachableSecretService::~ScopedUnreachableSecretService() {
  if (previous_) {
    setenv(kBusVariable, previous_->c_str(), 1);
  } else {
    unsetenv(kBusVariable);
  }
}

}  // namespace korvelt::testing_support
