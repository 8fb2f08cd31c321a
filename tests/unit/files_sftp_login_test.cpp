// How an SFTP connection of a saved host fails before it logs in: what the host's login
// method leaves unanswered, and a server that ends the connection instead of refusing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/inventory_inputs.h"
#include "storage/app_state.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/known_hosts_repository.h"
#include "services/ssh/host_key.h"
#include "tests/support/required_peer.h"
#include "tests/support/sshd_fixture.h"
#include "tests/unit/files_test_fixture.h"

namespace korvelt {
namespace {

using nlohmann::json;

// One login attempt per connection: a wrong password ends the connection, which is an
// error of the login, not the server's refusal of the password.
testing_support::SshdOptions one_try_server() {
  testing_support::SshdOptions options;
  options.host_key_types = {"ed25519"};
  options.max_auth_tries = 1;
  return options;
}

class SftpLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVELT_REQUIRE_PEER(sshd_.running(), "the test sshd: " << sshd_.failure());
    ASSERT_TRUE(known_hosts_check_and_record(
        pool(), KnownHostEntry{"kh-ed25519", format_host_port("127.0.0.1", sshd_.port()), "ed25519",
                               sshd_.host_key_fingerprint("ed25519"), "ssh-ed25519", 1}));
  }

  const db::DbPool& pool() { return files_.core().state().pool; }

  std::string host_with(AuthMethod method) {
    HostInput input;
    input.label = "Test";
    input.address = "127.0.0.1";
    input.port = sshd_.port();
    input.username = sshd_.user();
    input.auth_method = method;
    auto host = create_host(pool(), input);
    EXPECT_TRUE(host) << host.error();
    return host ? host->id : "";
  }

  testing_support::TestSshd sshd_{one_try_server()};
  files_test::FilesCore files_;
};

TEST_F(SftpLoginTest, ALoginThatCannotBeAnsweredOrIsCutOffFailsWithItsSentence) {
  struct Case {
    const char* why;
    AuthMethod method;
    std::optional<std::string> password;
    const char* code;
    std::string message;
    bool whole;  // else the message starts with it and goes on with the library's reason
  };
  const Case cases[] = {
      {"a password host called without a password", AuthMethod::kPassword, std::nullopt, "VALIDATION",
       "Password is required for SFTP on this host.", true},
      {"an agent host, refused before it connects", AuthMethod::kAgent, std::nullopt, "VALIDATION",
       "SSH agent authentication is not supported for SFTP yet.", true},
      {"a password host whose server ends the connection at a wrong password", AuthMethod::kPassword, "wrong", "SETUP",
       "SSH auth failed: ", false},
  };
  for (const Case& c : cases) {
    json endpoint = {{"protocol", "sftp"}, {"path", "/"}, {"hostId", host_with(c.method)}};
    if (c.password) endpoint["password"] = *c.password;
    const std::string message = files_.error("files_list", {{"endpoint", endpoint}}, c.code);
    if (c.whole) {
      EXPECT_EQ(message, c.message) << c.why;
    } else {
      EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << c.why << ": " << message;
      EXPECT_EQ(message.find("did not answer"), std::string::npos) << c.why << ": the ended connection was waited on";
    }
  }
}

}  // namespace
}  // namespace korvelt
