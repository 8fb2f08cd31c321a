/*
 * Runs a real sshd for a test and can restart it with fresh host keys. Construction picks the
 * login account, authorizes the client key the base class made and generates host keys; start()
 * then writes the config from options_ and passes the command line to spawn(), which waits for the
 * port. The host keys must be on disk before sshd reads the config. A failing step leaves its text
 * in failure_ and the later steps are skipped.
 */
#include "tests/support/sshd_fixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/deploy/command_lines.h"

namespace korvelt::testing_support {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPasswordFile = "/var/lib/korvelt-tests/sshtest-password";
constexpr const char* kPasswordUser = "korvelt-sshtest";

std::string keygen_arguments(const std::string& type) {
  if (type == "ecdsa") return "-t ecdsa -b 256";
  if (type == "ecdsa384") return "-t ecdsa -b 384";
  if (type == "ecdsa521") return "-t ecdsa -b 521";
  if (type == "rsa") return "-t rsa -b 2048";
  // Other types go to ssh-keygen unchanged: "ed25519" becomes "-t ed25519".
  return "-t " + type;
}

}  // namespace

TestSshd::TestSshd(SshdOptions options) : TestSshServer("sshd"), options_(std::move(options)) {
  // The test account has a plain /bin/sh and no start-up files of its own, so the remote
  // shell does not depend on how the machine's own account is set up.
  if (!options_.login_user.empty()) {
    user_ = options_.login_user;
  } else if (::getpwnam(kPasswordUser) != nullptr) {
    user_ = kPasswordUser;
  } else if (const passwd* entry = ::getpwuid(::getuid())) {
    user_ = entry->pw_name;
  }
  // Without a client key there is nothing to authorize, so the base class's failure text is kept
  // and no server starts.
  if (!failure_.empty()) return;
  std::ofstream(dir_ / "authorized_keys") << client_public_key_ << "\n";
  if (!generate_host_keys(options_.host_key_types)) return;
  start();
}

bool TestSshd::generate_host_keys(const std::vector<std::string>& types) {
  for (const auto& type : types) {
    const fs::path key = dir_ / ("host_" + type);
    std::error_code ignored;
    // ssh-keygen asks before it overwrites a key, and regenerate_host_keys() comes here with the
    // old pair still in the folder. A file that does not exist is no error.
    fs::remove(key, ignored);
    fs::remove(key.string() + ".pub", ignored);
    if (!run_command("ssh-keygen -q " + keygen_arguments(type) + " -N '' -f " + shell_quote(key.string()))) {
      failure_ = "ssh-keygen failed for host key " + type;
      return false;
    }
  }
  return true;
}

void TestSshd::write_config() {
  std::ofstream config(dir_ / "sshd_config");
  config << "Port " << port_ << "\nListenAddress 127.0.0.1\n";
  for (const auto& type : options_.host_key_types) config << "HostKey " << (dir_ / ("host_" + type)).string() << "\n";
  if (!options_.host_key_algorithms.empty()) config << "HostKeyAlgorithms " << options_.host_key_algorithms << "\n";
  if (!options_.ciphers.empty()) config << "Ciphers " << options_.ciphers << "\n";
  if (options_.login_grace_seconds > 0) config << "LoginGraceTime " << options_.login_grace_seconds << "\n";
  // sshd keeps the first value it reads for a keyword, so this line must stay ahead of the fixed
  // "MaxSessions 50" below, which takes effect only when max_sessions is negative. 0 is a real
  // setting, hence the test for >= 0.
  if (options_.max_sessions >= 0) config << "MaxSessions " << options_.max_sessions << "\n";
  if (options_.max_auth_tries > 0) config << "MaxAuthTries " << options_.max_auth_tries << "\n";
  if (options_.authorized_keys_command.empty()) {
    config << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n";
  } else {
    config << "AuthorizedKeysFile none\nAuthorizedKeysCommand " << options_.authorized_keys_command
           << "\nAuthorizedKeysCommandUser nobody\n";
  }
  config << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
         << "PermitRootLogin yes\nStrictModes no\n"
         << (options_.password_through_prompts
                 ? "UsePAM yes\nPasswordAuthentication no\nKbdInteractiveAuthentication yes\n"
                 : "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n")
         << "Subsystem sftp "
         << (options_.sftp_subsystem.empty() ? "internal-sftp" : options_.sftp_subsystem) << "\nLogLevel " << (options_.log_connections ? "INFO" : "ERROR") << "\n"
         << "PrintMotd no\nPrintLastLog no\nAcceptEnv none\nMaxStartups 100\nMaxSessions 50\n"
         << "AllowTcpForwarding yes\nGatewayPorts no\n";
}

bool TestSshd::start() {
  // sshd refuses to start without its privilege-separation folder.
  ::mkdir("/run/sshd", 0755);
  write_config();
  const std::string config = (dir_ / "sshd_config").string();
  const std::string log = (dir_ / "sshd.log").string();
  // -D keeps sshd in the foreground, so the pid that spawn() records stays that of the listening
  // server, which stop() signals and waits for.
  return spawn({"/usr/sbin/sshd", "-D", "-e", "-f", config, "-E", log}, log, "sshd");
}

// Rereads the whole log every 10 ms, so matching lines from before a restart count too. At the
// deadline it returns what it has, which may be fewer than `count`; a `limit` of 0 still reads
// once.
std::vector<std::string> TestSshd::await_log_lines(const std::string& text, std::size_t count,
                                                   std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::vector<std::string> lines;
    std::istringstream log(read_text_file(dir_ / "sshd.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The old server must be gone before the new one can bind the same port_. The options are replaced
// whole, not merged; the client key and its authorized_keys file stay as they were.
bool TestSshd::regenerate_host_keys(SshdOptions options) {
  stop();
  options_ = std::move(options);
  if (!generate_host_keys(options_.host_key_types)) return false;
  return start();
}

std::optional<TestSshd::PasswordAccount> TestSshd::password_account() {
  // A file that cannot be read gives empty text, which ends in nullopt just as an unknown account
  // does.
  std::string password = read_text_file(kPasswordFile);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  if (password.empty() || ::getpwnam(kPasswordUser) == nullptr) return std::nullopt;
  return PasswordAccount{kPasswordUser, password};
}

}  // namespace korvelt::testing_support
