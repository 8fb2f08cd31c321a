/*
 * Reads from one environment variable which keyring setup the tests run under, and can point the
 * session bus at a socket path that does not exist.
 */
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

ScopedUnreachableSecretService::ScopedUnreachableSecretService()
    : bus_(kBusVariable, "unix:path=/nonexistent/korvelt-test-no-bus") {}

}  // namespace korvelt::testing_support
