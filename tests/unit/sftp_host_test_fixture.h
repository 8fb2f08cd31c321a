#pragma once
// A saved host with key login on a test sshd, for the SFTP file tests: the core with the
// file commands, the host's id, endpoint and transfer JSON, trust of a host key, and a
// count of the TCP connections to the server. With `scripted`, the server's "sftp"
// subsystem is the misbehaving script of scripted_sftp_server.h, its behaviour chosen
// per connection with `set_mode`. With `kDropbear`, the server is dropbear with OpenSSH's
// sftp-server behind it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "records/inventory_inputs.h"
#include "services/keyring/chunk_manifest.h"
#include "services/ssh/host_key.h"
#include "storage/app_state.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/known_hosts_repository.h"
#include "tests/support/folder_sftp_server.h"
#include "tests/support/scripted_sftp_server.h"
#include "tests/support/dropbear_fixture.h"
#include "tests/support/sshd_fixture.h"
#include "tests/unit/files_test_fixture.h"
#include "tests/support/required_peer.h"

namespace korvelt::files_test {

// What serves the "sftp" subsystem: OpenSSH's own server, the misbehaving script of
// scripted_sftp_server.h, the folder server of folder_sftp_server.h, or OpenSSH's
// sftp-server behind dropbear.
enum class SftpPeer { kInternal, kScripted, kFolder, kDropbear };

inline testing_support::SshdOptions sshd_options_for(SftpPeer peer, const fs::path& script_dir,
                                                     std::string authorized_keys_command, int max_sessions = -1) {
  testing_support::SshdOptions options;
  if (peer == SftpPeer::kScripted) options.sftp_subsystem = testing_support::scripted_sftp_server_command(script_dir);
  if (peer == SftpPeer::kFolder) options.sftp_subsystem = testing_support::folder_sftp_server_command(script_dir);
  options.authorized_keys_command = std::move(authorized_keys_command);
  options.max_sessions = max_sessions;
  return options;
}

inline std::unique_ptr<testing_support::TestSshServer> ssh_server_for(SftpPeer peer, const fs::path& script_dir,
                                                                      std::string authorized_keys_command,
                                                                      int max_sessions) {
  if (peer == SftpPeer::kDropbear) return std::make_unique<testing_support::TestDropbear>();
  return std::make_unique<testing_support::TestSshd>(
      sshd_options_for(peer, script_dir, std::move(authorized_keys_command), max_sessions));
}

class SftpHostTest : public ::testing::Test {
 protected:
  // `authorized_keys_command` and `max_sessions`: see SshdOptions.
  explicit SftpHostTest(bool scripted = false, std::string authorized_keys_command = {})
      : SftpHostTest(scripted ? SftpPeer::kScripted : SftpPeer::kInternal, std::move(authorized_keys_command)) {}
  explicit SftpHostTest(SftpPeer peer, std::string authorized_keys_command = {}, int max_sessions = -1)
      : saved_umask_(::umask(0)),  // the server's account is not the test's: all must be open to it
        script_dir_(peer == SftpPeer::kScripted || peer == SftpPeer::kFolder ? make_private_dir("sftp-script")
                                                                             : fs::path{}),
        server_(ssh_server_for(peer, script_dir_, std::move(authorized_keys_command), max_sessions)),
        sshd_(*server_) {}

  // On a server the test makes itself.
  explicit SftpHostTest(std::unique_ptr<testing_support::TestSshServer> server)
      : saved_umask_(::umask(0)), server_(std::move(server)), sshd_(*server_) {}

  ~SftpHostTest() override {
    std::error_code ignored;
    if (!script_dir_.empty()) fs::remove_all(script_dir_, ignored);
  }

  void SetUp() override {
    KORVELT_REQUIRE_PEER(sshd_.running(), "the test SSH server: " << sshd_.failure());
    ASSERT_TRUE(files_.core().secrets().set(secret_ref("key:k1"), sshd_.client_private_key()));
    ASSERT_TRUE(pool().execute("INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) "
                               "VALUES ('k1', 'test', 'SHA256:k1', 'ed25519', 'ssh-ed25519 AAAA', 'key:k1', 1)"));
    HostInput input;
    input.label = "Test";
    input.address = "127.0.0.1";
    input.port = sshd_.port();
    input.username = sshd_.user();
    input.auth_method = AuthMethod::kKey;
    input.key_id = "k1";
    auto host = create_host(pool(), input);
    ASSERT_TRUE(host) << host.error().message;
    host_id_ = host->id;
    remote_ = sshd_.dir() / "remote";
    fs::create_directories(remote_);
  }

  // A command still waiting on a stalled server must not hold the pool at the end.
  void TearDown() override {
    sshd_.end_connections();
    ::umask(saved_umask_);
  }

  const db::DbPool& pool() { return files_.core().state().pool; }
  std::string address() const { return format_host_port("127.0.0.1", sshd_.port()); }

  void trust(const std::string& type, const std::string& algorithm) {
    ASSERT_TRUE(known_hosts_check_and_record(
        pool(), KnownHostEntry{"kh-" + type, address(), algorithm, sshd_.host_key_fingerprint(type), "ssh-" + type, 1}));
  }

  nlohmann::json endpoint(const fs::path& path) const {
    return {{"protocol", "sftp"}, {"path", path.string()}, {"hostId", host_id_}};
  }

  nlohmann::json transfer(const nlohmann::json& source, const nlohmann::json& items, const nlohmann::json& destination) {
    return {{"request", {{"source", source}, {"items", items}, {"destination", destination}}}};
  }

  // The scripted server's behaviour for the connections that follow.
  void set_mode(const std::string& mode) {
    std::ofstream(script_dir_ / "mode") << mode;
    std::ofstream(script_dir_ / "log", std::ios::trunc);
  }

  // What the scripted server received, one line per message.
  std::vector<std::string> server_log() const {
    std::vector<std::string> lines;
    std::ifstream in(script_dir_ / "log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // TCP connections to the server that either end still holds open.
  std::size_t open_connections() const {
    std::size_t count = 0;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", static_cast<unsigned>(sshd_.port()));
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const bool ours = local.ends_with(port) || remote.ends_with(port);
      // LISTEN, TIME_WAIT and CLOSE hold no open descriptor of a connection.
      if (ours && state != "0A" && state != "06" && state != "07") ++count;
    }
    return count;
  }

  mode_t saved_umask_;
  fs::path script_dir_;
  std::unique_ptr<testing_support::TestSshServer> server_;
  testing_support::TestSshServer& sshd_;
  FilesCore files_;
  std::string host_id_;
  fs::path remote_;
};

}  // namespace korvelt::files_test
