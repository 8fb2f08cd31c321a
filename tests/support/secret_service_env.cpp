#include "tests/support/secret_service_env.h"

#include <cstdlib>

namespace korvelt::testing_support {

namespace {
constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
}

bool on_private_secret_service() { return std::getenv("KORVELT_TEST_SECRET_SERVICE") != nullptr; }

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
