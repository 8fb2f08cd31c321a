#pragma once
// A real OpenSSH server for tests: started on a free loopback port with host keys of
// several types generated in its own temporary folder, key login through an
// authorized-keys file there, password login for the test account that
// scripts/setup.sh --test creates (when present), and the internal SFTP server. Stopped
// and removed when dropped. One per test; not shared between threads.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
};

class TestSshd {
 public:
  explicit TestSshd(SshdOptions options = {});
  ~TestSshd();
  TestSshd(const TestSshd&) = delete;
  TestSshd& operator=(const TestSshd&) = delete;

  // False when sshd could not be started (the reason is in `failure()`).
  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  // The login user for key login: the test account when it exists, else the account
  // running the tests.
  const std::string& user() const { return user_; }
  // OpenSSH private-key text of a key that the server accepts for `user()`.
  const std::string& client_private_key() const { return client_key_; }
  // `ssh-keygen -l -E sha256` of the host key of a type: "SHA256:...".
  std::string host_key_fingerprint(const std::string& type) const;
  // New host keys (same types) and the server restarted on the same port.
  bool regenerate_host_keys(SshdOptions options);
  // Stops the server (a connected session then loses its connection).
  void stop();
  // Freezes (SIGSTOP) or thaws (SIGCONT) the server's connection processes: a server that
  // keeps the connection open and answers nothing.
  void pause_connections(bool paused);
  // Kills every process of the server's connections (their subsystems included).
  void end_connections();
  // Processes the server runs for its connections (their shells included).
  std::size_t connection_process_count() const;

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
  std::filesystem::path dir_;
  std::string user_;
  std::string client_key_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string failure_;
};

// Runs a command line through /bin/sh; its standard output, or nothing on failure.
std::optional<std::string> run_command(const std::string& command_line);

}  // namespace korvelt::testing_support
