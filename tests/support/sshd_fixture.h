#pragma once
// A real OpenSSH server for tests: started on a free loopback port with host keys of
// several types generated in its own temporary folder, key login through an
// authorized-keys file there, password login for the test account that
// scripts/setup.sh --test creates (when present), and the internal SFTP server. Stopped
// and removed when dropped. One per test; not shared between threads.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_ssh_server.h"

namespace korvelt::testing_support {

struct SshdOptions {
  // ssh-keygen types: "ed25519", "ecdsa" (P-256), "ecdsa384", "ecdsa521", "rsa".
  std::vector<std::string> host_key_types{"ed25519", "ecdsa", "rsa"};
  // Host-key algorithms the server offers (HostKeyAlgorithms); empty leaves its default.
  std::string host_key_algorithms;
  // Ciphers the server accepts (Ciphers); empty leaves its default.
  std::string ciphers;
  // Seconds the server waits for a login before it drops the connection (LoginGraceTime);
  // 0 leaves its default.
  int login_grace_seconds = 0;
  // Sessions the server lets one connection open (MaxSessions); negative leaves its
  // default. 0 refuses every session channel.
  int max_sessions = -1;
  // The command line of the "sftp" subsystem; empty leaves the internal SFTP server.
  std::string sftp_subsystem;
  // When set, the server asks this command (run as "nobody", its program owned by root)
  // for a user's keys instead of reading the authorized-keys file: "/bin/sleep 25" is a
  // server that stops answering while a key logs in.
  std::string authorized_keys_command;
  // Passwords only through keyboard-interactive prompts of PAM, no password login.
  bool password_through_prompts = false;
  // The account that `user()` names for key login; empty picks the test account.
  std::string login_user;
  // Login attempts one connection may make (MaxAuthTries); 0 leaves the default. At 1 a
  // wrong password ends the connection instead of being refused.
  int max_auth_tries = 0;
  // The log also says how each connection began and ended (LogLevel INFO, not ERROR).
  bool log_connections = false;
};

class TestSshd final : public TestSshServer {
 public:
  explicit TestSshd(SshdOptions options = {});

  // New host keys (same types) and the server restarted on the same port.
  bool regenerate_host_keys(SshdOptions options);
  // The lines of the server's log that hold `text`, once there are at least `count` of
  // them or `limit` has passed.
  std::vector<std::string> await_log_lines(const std::string& text, std::size_t count,
                                           std::chrono::milliseconds limit) const;

  // The password-login account of scripts/setup.sh --test, when it exists.
  struct PasswordAccount {
    std::string user;
    std::string password;
  };
  static std::optional<PasswordAccount> password_account();

 private:
  bool generate_host_keys(const std::vector<std::string>& types);
  bool start();
  void write_config();

  SshdOptions options_;
};

}  // namespace korvelt::testing_support
