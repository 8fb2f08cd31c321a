// SFTP upload and download of one large file through the file service against a loopback
// sshd, next to OpenSSH's sftp client moving the same file, with the ratios. Prints a
// report; asserts nothing. Usage: sftp_throughput [bytes (default 1000000000)].
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/loopback_bench.h"
#include "records/inventory_inputs.h"
#include "services/files/sftp_files.h"
#include "services/keyring/chunk_manifest.h"
#include "services/keyring/secret_store.h"
#include "services/ssh/host_key.h"
#include "storage/database_setup.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/known_hosts_repository.h"
#include "tests/support/sshd_fixture.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_openssh(const std::string& line) {
  const auto start = Clock::now();
  if (std::system(line.c_str()) != 0) std::fprintf(stderr, "openssh sftp failed: %s\n", line.c_str());
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uintmax_t bytes = argc > 1 ? std::stoull(argv[1]) : 1000000000ull;
  ::umask(0);
  testing_support::TestSshd sshd;
  if (!sshd.running()) {
    std::fprintf(stderr, "sshd: %s\n", sshd.failure().c_str());
    return 1;
  }
  const fs::path work = sshd.dir() / "bench";
  fs::create_directories(work / "remote");
  fs::create_directories(work / "local");
  {
    std::ofstream out(work / "local" / "big.bin", std::ios::binary);
    std::string block(1 << 20, 'k');
    for (std::uintmax_t left = bytes; left > 0;) {
      const auto n = std::min<std::uintmax_t>(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  auto db = open_database(work / "data");
  if (!db) return 1;
  (void)db->pool.execute("INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) "
                    "VALUES ('k1', 'bench', 'SHA256:k1', 'ed25519', 'ssh-ed25519 AAAA', 'key:k1', 1)");
  HostInput input;
  input.label = "bench";
  input.address = "127.0.0.1";
  input.port = sshd.port();
  input.username = sshd.user();
  input.auth_method = AuthMethod::kKey;
  input.key_id = "k1";
  auto host = create_host(db->pool, input);
  if (!host) return 1;
  (void)known_hosts_check_and_record(db->pool, KnownHostEntry{"kh", format_host_port("127.0.0.1", sshd.port()), "ed25519",
                                                         sshd.host_key_fingerprint("ed25519"), "ssh-ed25519", 1});
  bench::OneKeySecrets secrets(sshd.client_private_key());
  FileTransferOptions options;
  const FileServices services{db->pool, secrets, options};
  FileEndpoint remote;
  remote.protocol = "sftp";
  remote.host_id = host->id;
  remote.path = (work / "remote").string();
  FileEndpoint local;
  local.protocol = "local";
  local.path = (work / "down").string();

  auto start = Clock::now();
  auto up = upload_to_sftp(services, {local, {{(work / "local" / "big.bin").string(), "big.bin", "file"}}, remote});
  const double ours_up = seconds_since(start);
  start = Clock::now();
  auto down = download_from_sftp(services, {remote, {{(work / "remote" / "big.bin").string(), "big.bin", "file"}}, local});
  const double ours_down = seconds_since(start);
  if (!up || !down) {
    std::fprintf(stderr, "transfer failed: %s\n", (!up ? up.error() : down.error()).message.c_str());
    return 1;
  }

  const fs::path key = work / "id";
  { std::ofstream(key) << sshd.client_private_key(); }
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  const std::string sftp = "sftp -q -i '" + key.string() +
                           "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -P " +
                           std::to_string(sshd.port()) + " -b - " + sshd.user() + "@127.0.0.1 >/dev/null";
  const double theirs_up = run_openssh("echo 'put " + (work / "local" / "big.bin").string() + " " +
                                       (work / "remote" / "ssh.bin").string() + "' | " + sftp);
  const double theirs_down = run_openssh("echo 'get " + (work / "remote" / "ssh.bin").string() + " " +
                                         (work / "down" / "ssh.bin").string() + "' | " + sftp);
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("bytes %ju\n", bytes);
  std::printf("upload   ours %.1f MB/s  openssh %.1f MB/s  ratio %.2f\n", mb / ours_up, mb / theirs_up,
              theirs_up / ours_up);
  std::printf("download ours %.1f MB/s  openssh %.1f MB/s  ratio %.2f\n", mb / ours_down, mb / theirs_down,
              theirs_down / ours_down);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
