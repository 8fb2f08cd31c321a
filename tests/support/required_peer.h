#pragma once
// A test whose real peer (the test sshd, the FTP server, the password-login account) could
// not start. On CI (KORVELT_REQUIRE_TEST_PEERS=1, set by .ci/run) that fails the test with a
// sentence naming the peer, so a run cannot pass by skipping; a developer's own run skips.

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace korvelt::testing_support {

inline bool test_peers_required() {
  const char* value = std::getenv("KORVELT_REQUIRE_TEST_PEERS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace korvelt::testing_support

// Use in SetUp or a test body; `what` names the peer and why it is missing.
#define KORVELT_REQUIRE_PEER(available, what)                                    \
  if (!(available)) {                                                            \
    if (::korvelt::testing_support::test_peers_required()) {                     \
      GTEST_FAIL() << "A test peer could not start on CI: " << what;             \
    } else {                                                                     \
      GTEST_SKIP() << what;                                                      \
    }                                                                            \
  }
