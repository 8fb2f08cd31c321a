#pragma once
// What every real SSH server of the tests shares: a temporary folder of its own, a free
// loopback port, a client key it accepts for `user()`, host keys whose OpenSSH public
// halves lie in that folder as "host_<type>.pub", and its process with the processes of
// its connections. Stopped and removed when dropped. One per test; not shared between
// threads.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvelt::testing_support {

class TestSshServer {
 public:
  virtual ~TestSshServer();
  TestSshServer(const TestSshServer&) = delete;
  TestSshServer& operator=(const TestSshServer&) = delete;

  // False when the server could not be started (the reason is in `failure()`).
  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  // The login user for key login.
  const std::string& user() const { return user_; }
  // OpenSSH private-key text of a key that the server accepts for `user()`.
  const std::string& client_private_key() const { return client_key_; }
  // `ssh-keygen -l -E sha256` of the host key of a type: "SHA256:...".
  std::string host_key_fingerprint(const std::string& type) const;
  // Stops the server (a connected session then loses its connection).
  void stop();
  // Freezes (SIGSTOP) or thaws (SIGCONT) the server's connection processes: a server that
  // keeps the connection open and answers nothing.
  void pause_connections(bool paused);
  // The same for the connection processes whose program is `name` (their /proc comm),
  // such as one subsystem while the rest of the connection goes on. How many there were.
  std::size_t pause_processes_named(const std::string& name, bool paused);
  // Kills every process of the server's connections (their subsystems included).
  void end_connections();
  // Processes the server runs for its connections (their shells included).
  std::size_t connection_process_count() const;

 protected:
  // Makes the folder (open to the login user, who reads files in it) and the client key.
  explicit TestSshServer(const std::string& name);
  // Starts `args` with its standard error in `log` and waits until it takes connections
  // on `port_`; on failure the reason, with the log, is in `failure_`.
  bool spawn(std::vector<std::string> args, const std::filesystem::path& log, const std::string& what);
  std::filesystem::path host_public_key(const std::string& type) const;

  std::filesystem::path dir_;
  std::string user_;
  std::string client_key_;
  std::string client_public_key_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string failure_;
};

// Runs a command line through /bin/sh; its standard output, or nothing on failure.
std::optional<std::string> run_command(const std::string& command_line);
std::string read_text_file(const std::filesystem::path& path);
// A port on 127.0.0.1 that nothing listens on now.
std::uint16_t free_loopback_port();

}  // namespace korvelt::testing_support
