// SFTP transfers through the file service (as the file browser's transfers run them)
// next to OpenSSH's sftp client in batch mode, against the same loopback sshd with the
// same files: a folder of small files and one large file, each way, straight to the
// server and through a proxy of this bench that delays every byte each way. The two
// sides take turns, the first side alternating from round to round, each timed from the
// moment it is asked (its connect included; sftp is started straight, without a shell).
// Prints min / median / max seconds of each side and of the rounds' paired ratios (ours
// over OpenSSH's), with the load and the processor; asserts nothing. bench/window_flood.sh
// part 7 runs the large file each way through the page, as the file browser starts it.
// Usage: sftp_throughput [rounds (3)] [files in the folder (2000)] [large file bytes (100000000)]
//        [delay ms each way (20)] [only the cases whose name holds this text]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/unique_fd.h"
#include "bench/loopback_bench.h"
#include "bench/machine_report.h"
#include "bench/paired_rounds.h"
#include "records/inventory_inputs.h"
#include "services/files/sftp_files.h"
#include "services/keyring/chunk_manifest.h"
#include "services/ssh/host_key.h"
#include "storage/database_setup.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/known_hosts_repository.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/tcp_peers.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Carries each connection to the target port, holding every piece it reads for `delay`
// before passing it on: a link with that much latency each way and loopback's bandwidth.
// At most kMostHeld bytes wait in one direction; a full direction stops reading, so TCP
// holds the sender back as a real link would.
class DelayProxy {
 public:
  DelayProxy(std::uint16_t target, milliseconds delay)
      : target_(target), delay_(delay), listener_(testing_support::listen_loopback(0, 16)),
        port_(testing_support::bound_port(listener_.get())), acceptor_([this] { accept_loop(); }) {}

  ~DelayProxy() {
    stopping_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& pump : pumps_) pump.join();
  }

  std::uint16_t port() const { return port_; }

 private:
  static constexpr std::size_t kPiece = 256 * 1024;
  static constexpr std::size_t kMostHeld = 64 * 1024 * 1024;
  static constexpr int kTurnMs = 100;  // how soon a stop is noticed

  struct Held {
    Clock::time_point due;
    std::string bytes;
  };

  static void tune(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  void accept_loop() {
    while (!stopping_) {
      pollfd ready{listener_.get(), POLLIN, 0};
      if (::poll(&ready, 1, kTurnMs) <= 0) continue;
      auto client = std::make_shared<UniqueFd>(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client->valid()) continue;
      auto server = std::make_shared<UniqueFd>(testing_support::connect_loopback(target_, 10000));
      if (!server->valid()) continue;
      tune(client->get());
      tune(server->get());
      std::lock_guard lock(mutex_);
      pumps_.emplace_back([this, client, server] { pump(client->get(), server->get()); });
      pumps_.emplace_back([this, client, server] { pump(server->get(), client->get()); });
    }
  }

  // One direction: reads `from` while there is room, writes to `to` what is due, and
  // passes the end of stream on once everything before it is written.
  void pump(int from, int to) {
    std::deque<Held> held;
    std::size_t held_bytes = 0;
    std::size_t written = 0;  // of the front piece
    bool ended = false;
    std::string piece(kPiece, '\0');
    while (!stopping_) {
      const auto now = Clock::now();
      const bool due = !held.empty() && held.front().due <= now;
      if (ended && held.empty()) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      pollfd sockets[2] = {{from, static_cast<short>(!ended && held_bytes < kMostHeld ? POLLIN : 0), 0},
                           {to, static_cast<short>(due ? POLLOUT : 0), 0}};
      int wait = kTurnMs;
      if (!held.empty() && !due) {
        wait = static_cast<int>(
            std::min<std::int64_t>(wait, std::chrono::ceil<milliseconds>(held.front().due - now).count()));
      }
      if (::poll(sockets, 2, wait) < 0) return;
      if (sockets[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(from, piece.data(), piece.size(), 0);
        if (got > 0) {
          held.push_back({Clock::now() + delay_, piece.substr(0, static_cast<std::size_t>(got))});
          held_bytes += static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          ended = true;
        }
      }
      if (sockets[1].revents & POLLOUT) {
        Held& front = held.front();
        const ssize_t sent = ::send(to, front.bytes.data() + written, front.bytes.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return;
        if (sent > 0) written += static_cast<std::size_t>(sent);
        if (written == front.bytes.size()) {
          held_bytes -= front.bytes.size();
          held.pop_front();
          written = 0;
        }
      } else if (sockets[1].revents & (POLLHUP | POLLERR)) {
        return;
      }
    }
  }

  std::uint16_t target_;
  milliseconds delay_;
  UniqueFd listener_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

void write_bytes(const fs::path& path, std::uint64_t size, std::mt19937_64& random) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::uint64_t left = size; left > 0;) {
    const auto n = std::min<std::uint64_t>(left, block.size());
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t word = random();
      std::memcpy(block.data() + i, &word, std::min<std::size_t>(8, n - i));
    }
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// The bench's server: the loopback sshd, reached directly or through a delay proxy, as a
// saved host of the file service and as OpenSSH's sftp command line.
class Bench {
 public:
  Bench(testing_support::TestSshd& sshd, const fs::path& work)
      : sshd_(sshd), work_(work), db_(open_database(work / "data")) {}

  bool open() {
    if (!db_) {
      std::fprintf(stderr, "database: %s\n", db_.error().message.c_str());
      return false;
    }
    (void)db_->pool.execute(
        "INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) "
        "VALUES ('k1', 'bench', 'SHA256:k1', 'ed25519', 'ssh-ed25519 AAAA', 'key:k1', 1)");
    key_ = work_ / "id";
    { std::ofstream(key_) << sshd_.client_private_key(); }
    fs::permissions(key_, fs::perms::owner_read | fs::perms::owner_write);
    return true;
  }

  // The saved host that reaches the server on `port`, with its key trusted there.
  std::string host_on(std::uint16_t port) {
    HostInput input;
    input.label = "bench " + std::to_string(port);
    input.address = "127.0.0.1";
    input.port = port;
    input.username = sshd_.user();
    input.auth_method = AuthMethod::kKey;
    input.key_id = "k1";
    auto host = create_host(db_->pool, input);
    if (!host) return {};
    (void)known_hosts_check_and_record(
        db_->pool, KnownHostEntry{new_uuid(), format_host_port("127.0.0.1", port), "ed25519",
                                  sshd_.host_key_fingerprint("ed25519"), "ssh-ed25519", 1});
    return host->id;
  }

  FileServices services() const { return {db_->pool, secrets_, options_}; }

  // OpenSSH's sftp running `batch` on the server at `port`, started straight (no shell in
  // between) and given 600 s; false when it failed.
  bool openssh(std::uint16_t port, const std::string& batch) const {
    const fs::path file = work_ / "batch";
    { std::ofstream(file) << batch << "\n"; }
    std::vector<std::string> args{"sftp", "-q", "-i", key_.string(), "-o", "StrictHostKeyChecking=no",
                                  "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-P",
                                  std::to_string(port), "-b", file.string(), sshd_.user() + "@127.0.0.1"};
    return bench::run_child(args, std::chrono::seconds(600));
  }

 private:
  testing_support::TestSshd& sshd_;
  fs::path work_;
  Result<AppState> db_;
  fs::path key_;
  bench::OneKeySecrets secrets_{sshd_.client_private_key()};
  FileTransferOptions options_;
};

void clear(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 3;
  const int file_count = argc > 2 ? std::stoi(argv[2]) : 2000;
  const std::uint64_t large = argc > 3 ? std::stoull(argv[3]) : 100000000ull;
  const milliseconds delay(argc > 4 ? std::stoi(argv[4]) : 20);
  const std::string only = argc > 5 ? argv[5] : "";
  ::umask(0);  // the server's account may not be the bench's: everything stays open to it
  testing_support::TestSshd sshd;
  if (!sshd.running()) {
    std::fprintf(stderr, "sshd: %s\n", sshd.failure().c_str());
    return 1;
  }
  const fs::path work = sshd.dir() / "bench";
  const fs::path local = work / "local";
  const fs::path remote = work / "remote";
  fs::create_directories(local / "tree");
  fs::create_directories(remote / "tree");
  std::mt19937_64 random(31);
  for (int i = 0; i < file_count; ++i) {
    const auto size = 200 + random() % 16000;
    write_bytes(local / "tree" / ("f" + std::to_string(i)), size, random);
    fs::copy_file(local / "tree" / ("f" + std::to_string(i)), remote / "tree" / ("f" + std::to_string(i)));
  }
  write_bytes(local / "large.bin", large, random);
  fs::copy_file(local / "large.bin", remote / "large.bin");

  Bench bench(sshd, work);
  if (!bench.open()) return 1;
  DelayProxy proxy(sshd.port(), delay);
  struct Link {
    std::string name;
    std::uint16_t port;
    std::string host;
  };
  const Link links[] = {{"0 ms", sshd.port(), bench.host_on(sshd.port())},
                        {std::to_string(delay.count()) + " ms each way", proxy.port(), bench.host_on(proxy.port())}};
  const FileServices services = bench.services();

  auto endpoint = [](const std::string& host, const fs::path& path) {
    FileEndpoint e;
    e.protocol = "sftp";
    e.host_id = host;
    e.path = path.string();
    return e;
  };
  auto local_endpoint = [](const fs::path& path) {
    FileEndpoint e;
    e.protocol = "local";
    e.path = path.string();
    return e;
  };
  auto report = [](const Result<TransferSummary>& done) {
    if (!done) std::fprintf(stderr, "transfer failed: %s\n", done.error().message.c_str());
    return done.has_value();
  };
  auto download = [&](const Link& link, const fs::path& from, const std::string& kind, const fs::path& into) {
    return [&, from, kind, into] {
      return report(download_from_sftp(
          services, {endpoint(link.host, from.parent_path()), {{from.string(), from.filename().string(), kind}},
                     local_endpoint(into)}));
    };
  };
  auto upload = [&](const Link& link, const fs::path& from, const std::string& kind, const fs::path& into) {
    return [&, from, kind, into] {
      return report(upload_to_sftp(services, {local_endpoint(from.parent_path()),
                                              {{from.string(), from.filename().string(), kind}},
                                              endpoint(link.host, into)}));
    };
  };
  auto openssh = [&](const Link& link, std::string batch) {
    return [&, batch] { return bench.openssh(link.port, batch); };
  };
  auto fresh = [](const fs::path& folder) {
    return [folder] {
      clear(folder);
      fs::create_directories(folder);
    };
  };

  std::printf("rounds %d, folder of %d files, large file %ju bytes, on %s; seconds min / median / max, "
              "then the min / median / max of each round's ratio (ours over OpenSSH's)\n",
              rounds, file_count, static_cast<std::uintmax_t>(large), bench::processor_model().c_str());
  const fs::path ours_down = work / "down-ours";
  const fs::path theirs_down = work / "down-openssh";
  const fs::path ours_up = remote / "up-ours";
  const fs::path theirs_up = remote / "up-openssh";
  std::vector<bench::Case> cases;
  // One name both ways over a link: ours against `sftp`'s get and put of the same tree or file.
  auto both_ways = [&](const std::string& what, const Link& link, const std::string& name, const std::string& kind) {
    const std::string recursive = kind == "directory" ? "-r " : "";
    cases.push_back({what + " download, " + link.name,
                     {fresh(ours_down), download(link, remote / name, kind, ours_down)},
                     {fresh(theirs_down), openssh(link, "get " + recursive + (remote / name).string() + " " +
                                                            (theirs_down / name).string())}});
    cases.push_back({what + " upload, " + link.name,
                     {fresh(ours_up), upload(link, local / name, kind, ours_up)},
                     {fresh(theirs_up), openssh(link, "put " + recursive + (local / name).string() + " " +
                                                          (theirs_up / name).string())}});
  };
  both_ways("folder", links[0], "tree", "directory");
  for (const Link& link : links) both_ways("large", link, "large.bin", "file");
  for (const bench::Case& c : cases) {
    if (c.name.find(only) != std::string::npos) bench::measure_pairs(c, rounds, "openssh");
  }
  clear(work);
  return 0;
}
