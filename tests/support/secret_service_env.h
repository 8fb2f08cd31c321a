#pragma once
// Where the keyring tests find a Secret Service. The private one of
// tests/keyring/run_with_secret_service.sh is the only one they may write to; the
// unreachable one points the session bus at nothing for the life of the object.

#include <string>

#include "base/scoped_environment_variable.h"

namespace korvelt::testing_support {

// True inside tests/keyring/run_with_secret_service.sh with its unlocked keyring.
bool on_private_secret_service();

// The setup of that runner ("no-service", "no-login"; "1" for the unlocked keyring), or
// empty outside it.
std::string private_keyring_setup();

// Must be created before anything in the process has connected to the session bus.
class ScopedUnreachableSecretService {
 public:
  ScopedUnreachableSecretService();

 private:
  ScopedEnvironmentVariable bus_;
};

}  // namespace korvelt::testing_support
