// One local port forward of one SSH session against a loopback sshd, next to OpenSSH's
// `ssh -L` through the same server. First the bytes carried one way with the same cipher: a
// client sends them through the forward to a TCP sink that counts them. Then the same bytes
// echoed both ways, each client with its own default cipher: a client sends them to an echo
// server through the forward and reads them back at the same time. Then connection latency:
// 100 and 500 clients connect at once through the forward to an echo server, each sends a line
// and waits for it to come back. Each of ten rounds has a session of ours and an ssh -L of its
// own, and three pairs of bursts, the sides alternating; each pair's ratio is kept and their
// median printed (ours over ssh -L's, in time), and burst latencies as min/median/p95/max.
// Every figure carries the load and the processor. Asserts nothing.
// Usage: forward_throughput [bytes (default 1000000000)].
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_bench.h"
#include "bench/machine_report.h"
#include "bench/spread.h"
#include "app/app.h"
#include "services/keyring/secret_store.h"
#include "services/ssh/ssh_service.h"
#include "storage/database_setup.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/tcp_peers.h"

extern char** environ;

namespace {

using namespace korvelt;
using Clock = std::chrono::steady_clock;

// Answers the host-key question; drops every other event.
class TrustingSink final : public EventSink {
 public:
  // The services whose sessions ask; the one that holds the session takes the answer.
  std::vector<SshService*> services;
  void emit(std::string_view name, std::string payload) override {
    if (name != "ssh:host-key") return;
    const auto start = payload.find(R"("sessionId":")") + 13;
    std::thread([this, id = payload.substr(start, 36)] {
      for (auto* service : services) (void)service->accept_host_key(id);
    }).detach();
  }
};

// Accepts one connection at a time and counts what it reads until the end of stream.
class CountingServer {
 public:
  CountingServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 4);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }
  // Reads one connection to its end; the bytes read.
  std::uint64_t drain_one() {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::uint64_t total = 0;
    static char buffer[1 << 18];
    ssize_t got;
    while ((got = ::recv(connection.get(), buffer, sizeof buffer, 0)) > 0) total += static_cast<std::uint64_t>(got);
    return total;
  }

 private:
  UniqueFd listener_;
  std::uint16_t port_ = 0;
};

// Sends `bytes` through `port` and waits until the sink has read them all: bytes per second.
double carry(std::uint16_t port, CountingServer& sink, std::uint64_t bytes) {
  std::atomic<std::uint64_t> received{0};
  std::thread reader([&] { received = sink.drain_one(); });
  const auto start = Clock::now();
  UniqueFd client = testing_support::connect_loopback(port, 60000);
  static const std::string block(1 << 18, 'k');
  for (std::uint64_t sent = 0; client.valid() && sent < bytes; sent += block.size()) {
    if (!testing_support::send_all(client.get(), block.substr(0, std::min<std::uint64_t>(block.size(), bytes - sent)))) break;
  }
  ::shutdown(client.get(), SHUT_WR);
  testing_support::recv_until_eof(client.get());
  reader.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (received != bytes) std::fprintf(stderr, "sink read %llu of %llu bytes\n",
                                      static_cast<unsigned long long>(received.load()),
                                      static_cast<unsigned long long>(bytes));
  return static_cast<double>(received) / elapsed;
}

// Sends `bytes` through `port` to an echo server and reads them back as they come: bytes
// per second each way.
double echo_both_ways(std::uint16_t port, std::uint64_t bytes) {
  UniqueFd client = testing_support::connect_loopback(port, 60000);
  if (!client.valid()) return 0;
  const auto start = Clock::now();
  std::thread writer([&] {
    static const std::string block(1 << 18, 'e');
    for (std::uint64_t sent = 0; sent < bytes; sent += block.size()) {
      if (!testing_support::send_all(client.get(), block.substr(0, std::min<std::uint64_t>(block.size(), bytes - sent)))) break;
    }
    ::shutdown(client.get(), SHUT_WR);
  });
  std::uint64_t received = 0;
  static char buffer[1 << 18];
  for (ssize_t got; received < bytes && (got = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0;) {
    received += static_cast<std::uint64_t>(got);
  }
  writer.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (received != bytes) {
    std::fprintf(stderr, "echo returned %llu of %llu bytes\n", static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(bytes));
    return 0;
  }
  return static_cast<double>(received) / elapsed;
}

bool wait_listening(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (testing_support::connect_loopback(port, 1000).valid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Sends back what each connection sends, many connections at once, on one thread; its
// backlog takes every client of a burst, so the target never holds up either side.
class EchoServer {
 public:
  EchoServer() : listener_(testing_support::listen_loopback(0, SOMAXCONN)) {
    port_ = testing_support::bound_port(listener_.get());
    ::fcntl(listener_.get(), F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stopping_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    std::vector<UniqueFd> connections;
    char buffer[4096];
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
      for (const auto& connection : connections) fds.push_back({connection.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (std::size_t i = fds.size(); i-- > 1;) {
        if (fds[i].revents == 0) continue;
        const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (got <= 0 || !testing_support::send_all(fds[i].fd, std::string(buffer, static_cast<std::size_t>(got)))) {
          connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
      }
      if (fds[0].revents & POLLIN) {
        for (int fd; (fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
          connections.emplace_back(fd);
        }
      }
    }
  }

  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// `count` clients connect to `port` at the same moment; each sends a line once connected and
// is done when the line is back. Seconds from the common start to each client's line, or
// nothing when a client failed or the burst passed its minute.
std::optional<std::vector<double>> connect_burst(std::uint16_t port, std::size_t count) {
  static const std::string line = "ping\n";
  struct Client {
    UniqueFd fd;
    bool sent = false;
    std::size_t got = 0;
    double seconds = -1;
  };
  std::vector<Client> clients(count);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::minutes(1);
  for (auto& client : clients) {
    client.fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(client.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      return std::nullopt;
    }
  }
  std::size_t done = 0;
  while (done < count && Clock::now() < deadline) {
    std::vector<pollfd> fds;
    std::vector<Client*> waiting;
    for (auto& client : clients) {
      if (client.seconds >= 0) continue;
      fds.push_back({client.fd.get(), static_cast<short>(client.sent ? POLLIN : POLLOUT), 0});
      waiting.push_back(&client);
    }
    if (::poll(fds.data(), fds.size(), 100) < 0) return std::nullopt;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Client& client = *waiting[i];
      const short revents = fds[i].revents;
      if ((revents & (POLLERR | POLLHUP)) && !(revents & POLLIN)) return std::nullopt;
      if (!client.sent && (revents & POLLOUT)) {
        if (::send(client.fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
          return std::nullopt;
        }
        client.sent = true;
      } else if (client.sent && (revents & POLLIN)) {
        char buffer[16];
        const ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0) return std::nullopt;
        client.got += static_cast<std::size_t>(got);
        if (client.got >= line.size()) {
          client.seconds = std::chrono::duration<double>(Clock::now() - start).count();
          client.fd.reset();
          ++done;
        }
      }
    }
  }
  if (done < count) return std::nullopt;
  std::vector<double> seconds;
  for (const auto& client : clients) seconds.push_back(client.seconds);
  return seconds;
}

// `ssh -N` holding the given forwards (listen port, target port), until dropped.
class OpensshForwards {
 public:
  OpensshForwards(const testing_support::TestSshd& sshd, const std::string& cipher,
                  const std::vector<std::pair<std::uint16_t, std::uint16_t>>& forwards) {
    const std::string key = (sshd.dir() / "client_ed25519").string();
    std::vector<std::string> args{"ssh", "-N", "-q", "-i", key, "-o", "StrictHostKeyChecking=no",
                                  "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-p",
                                  std::to_string(sshd.port())};
    // An empty cipher leaves ssh its own default.
    if (!cipher.empty()) args.insert(args.begin() + 3, {"-c", cipher});
    for (const auto& [listen, target] : forwards) {
      args.push_back("-L");
      args.push_back(std::to_string(listen) + ":127.0.0.1:" + std::to_string(target));
    }
    args.push_back(sshd.user() + "@127.0.0.1");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "ssh", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~OpensshForwards() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  OpensshForwards(const OpensshForwards&) = delete;
  OpensshForwards& operator=(const OpensshForwards&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

std::string megabytes(const std::vector<double>& rates) {
  std::string out;
  for (const double rate : rates) out += (out.empty() ? "" : ", ") + std::to_string(static_cast<int>(rate / 1e6));
  return out + " MB/s";
}

// The medians of three pairs, and of fifteen pairs of bursts, moved by 0.15 from run to run.
constexpr int kRounds = 5;
// One pair of sessions held its ratio of burst latencies through a run (0.7x in one run, 1.2x
// in the next), so each round of bursts has sessions of its own on both sides.
constexpr int kBurstRounds = 10;
constexpr int kBurstPairsPerRound = 3;

// Runs `ours` and `theirs` in turns, the side that goes first alternating, and prints both
// sides' rates and the median of the pairs' ratios.
void print_paired(const char* what, const std::function<double()>& ours, const std::function<double()>& theirs) {
  std::vector<double> a, b, ratios;
  for (int round = 0; round < kRounds; ++round) {
    double x = 0, y = 0;
    if (round % 2 == 0) { x = ours(); y = theirs(); } else { y = theirs(); x = ours(); }
    a.push_back(x);
    b.push_back(y);
    if (x > 0) ratios.push_back(y / x);
  }
  const std::string machine = bench::machine_now();
  std::printf("%s\n  korvelt %s %s\n  ssh -L  %s %s\n  time ratio, median of pairs (target: at most 1.0x) %.2f %s\n",
              what, megabytes(a).c_str(), machine.c_str(), megabytes(b).c_str(), machine.c_str(), bench::median_of(ratios),
              machine.c_str());
}

// A session of our own to `sshd` and a forward of it to each target; the forwards' ports.
struct OurForwards {
  std::string session_id;
  std::vector<std::uint16_t> ports;
};

// A burst needs descriptors for both ends of every client: the forward's and the echo server's.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Connects a session of the service to `sshd` and starts one forward per target; nothing
// when either fails.
std::optional<OurForwards> open_our_forwards(SshService& service, const testing_support::TestSshd& sshd,
                                             const std::vector<std::uint16_t>& targets) {
  auto info = service.connect_ssh_session(bench::loopback_connect_request(sshd));
  if (!info) {
    std::fprintf(stderr, "connect failed: %s\n", info.error().message.c_str());
    return std::nullopt;
  }
  const auto handle = service.find_session(info->id);
  OurForwards forwards{info->id, {}};
  for (const std::uint16_t target : targets) {
    PortForwardRule rule;
    rule.id = "pf-bench-" + std::to_string(target);
    rule.label = rule.id;
    rule.bind_host = "127.0.0.1";
    rule.bind_port = testing_support::free_tcp_port();
    rule.target_host = "127.0.0.1";
    rule.target_port = target;
    if (!handle || !handle->queue_start_forward(rule) || !wait_listening(rule.bind_port)) return std::nullopt;
    forwards.ports.push_back(rule.bind_port);
  }
  return forwards;
}

// One round's forwards to the echo server: a session of ours and an ssh -L of its own, both
// ended with the round.
class BurstRound {
 public:
  BurstRound(SshService& service, const testing_support::TestSshd& sshd, const std::string& cipher,
             std::uint16_t echo)
      : service_(service),
        theirs_(testing_support::free_tcp_port()),
        openssh_(sshd, cipher, {{theirs_, echo}}),
        ours_(open_our_forwards(service, sshd, {echo})) {}
  ~BurstRound() {
    if (ours_) (void)service_.disconnect_session(ours_->session_id);
  }
  BurstRound(const BurstRound&) = delete;
  BurstRound& operator=(const BurstRound&) = delete;
  bool ready() const { return ours_ && openssh_.started() && wait_listening(theirs_); }
  std::uint16_t ours() const { return ours_->ports[0]; }
  std::uint16_t theirs() const { return theirs_; }

 private:
  SshService& service_;
  std::uint16_t theirs_;
  OpensshForwards openssh_;
  std::optional<OurForwards> ours_;
};

void print_bursts(SshService& service, const testing_support::TestSshd& sshd, const std::string& cipher,
                  std::uint16_t echo) {
  for (const std::size_t clients : {std::size_t{100}, std::size_t{500}}) {
    std::vector<double> our_seconds;
    std::vector<double> their_seconds;
    std::vector<double> pair_medians[2];  // ours, theirs: each burst's median, pair by pair
    for (int round = 0; round < kBurstRounds; ++round) {
      const BurstRound sides(service, sshd, cipher, echo);
      if (!sides.ready()) {
        std::fprintf(stderr, "the forwards of a round of bursts did not start\n");
        return;
      }
      // Pairs of bursts, the side that goes first alternating from pair to pair.
      for (int burst = 0; burst < kBurstPairsPerRound * 2; ++burst) {
        const bool our_turn = (burst % 2 == 0) == (burst / 2 % 2 == 0);
        const auto seconds = connect_burst(our_turn ? sides.ours() : sides.theirs(), clients);
        if (!seconds) {
          std::fprintf(stderr, "a burst of %zu through %s failed\n", clients, our_turn ? "korvelt" : "ssh -L");
          return;
        }
        auto& into = our_turn ? our_seconds : their_seconds;
        into.insert(into.end(), seconds->begin(), seconds->end());
        pair_medians[our_turn ? 0 : 1].push_back(bench::median_of(*seconds));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the closed channels wind down
      }
    }
    const bench::Spread a = bench::spread_of(our_seconds);
    const bench::Spread b = bench::spread_of(their_seconds);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < pair_medians[0].size() && i < pair_medians[1].size(); ++i) {
      if (pair_medians[1][i] > 0) ratios.push_back(pair_medians[0][i] / pair_medians[1][i]);
    }
    const std::string machine = bench::machine_now();
    std::printf("%3zu at once  korvelt min/median/p95/max   %.1f / %.1f / %.1f / %.1f ms %s\n", clients, a.min * 1e3,
                a.median * 1e3, a.p95 * 1e3, a.max * 1e3, machine.c_str());
    std::printf("%3zu at once  ssh -L  min/median/p95/max   %.1f / %.1f / %.1f / %.1f ms %s\n", clients, b.min * 1e3,
                b.median * 1e3, b.p95 * 1e3, b.max * 1e3, machine.c_str());
    std::printf("%3zu at once  median of the pairs' ratios of medians (target: at most 1.0x) %.2f, p95 ratio %.2f %s\n",
                clients, bench::median_of(ratios), b.p95 > 0 ? a.p95 / b.p95 : 0.0, machine.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t bytes = argc > 1 ? std::stoull(argv[1]) : 1000000000ULL;
  const std::string cipher = "chacha20-poly1305@openssh.com";
  raise_descriptor_limit();
  testing_support::SshdOptions one_cipher;
  one_cipher.ciphers = cipher;
  testing_support::TestSshd sshd(one_cipher);
  // A second server with its default ciphers, so each client picks its own.
  testing_support::TestSshd default_sshd;
  if (!sshd.running() || !default_sshd.running()) {
    std::fprintf(stderr, "sshd could not be started: %s%s\n", sshd.failure().c_str(), default_sshd.failure().c_str());
    return 1;
  }
  auto state = open_database(sshd.dir() / "data");
  if (!state) {
    std::fprintf(stderr, "database: %s\n", state.error().message.c_str());
    return 1;
  }
  auto sink_events = std::make_shared<TrustingSink>();
  App app(sink_events, 8);
  SshService service(app, std::make_shared<bench::OneKeySecrets>(sshd.client_private_key()), state->pool);
  // Each server has its own client key, so each gets a service holding that key.
  SshService default_service(app, std::make_shared<bench::OneKeySecrets>(default_sshd.client_private_key()), state->pool);
  sink_events->services = {&service, &default_service};

  CountingServer sink;
  EchoServer echo;
  testing_support::TcpTarget bulk_echo(testing_support::TcpTarget::Mode::kEcho);
  // Each probe that finds a listener reaches the sink first and is drained before the run.
  std::thread prober_drain([&] { sink.drain_one(); });
  const auto ours = open_our_forwards(service, sshd, {sink.port()});
  if (ours) prober_drain.join(); else prober_drain.detach();
  const auto ours_default = open_our_forwards(default_service, default_sshd, {bulk_echo.port()});
  if (!ours || !ours_default) {
    std::fprintf(stderr, "the forwards did not start\n");
    return 1;
  }
  const std::uint16_t theirs_sink = testing_support::free_tcp_port();
  const std::uint16_t theirs_bulk = testing_support::free_tcp_port();
  OpensshForwards openssh(sshd, cipher, {{theirs_sink, sink.port()}});
  OpensshForwards openssh_default(default_sshd, "", {{theirs_bulk, bulk_echo.port()}});
  std::thread their_drain([&] { sink.drain_one(); });
  if (!openssh.started() || !openssh_default.started() || !wait_listening(theirs_sink) ||
      !wait_listening(theirs_bulk)) {
    std::fprintf(stderr, "ssh -L did not start\n");
    their_drain.detach();
    return 1;
  }
  their_drain.join();

  std::printf("bytes per run               %llu, on %s\n", static_cast<unsigned long long>(bytes),
              bench::processor_model().c_str());
  const auto one_way = std::string("one way to a sink, both with ") + cipher;
  print_paired(one_way.c_str(), [&] { return carry(ours->ports[0], sink, bytes); },
               [&] { return carry(theirs_sink, sink, bytes); });
  print_paired("echoed both ways, each with its default cipher (rate each way)",
               [&] { return echo_both_ways(ours_default->ports[0], bytes); },
               [&] { return echo_both_ways(theirs_bulk, bytes); });
  print_bursts(service, sshd, cipher, echo.port());
  (void)service.disconnect_session(ours->session_id);
  (void)default_service.disconnect_session(ours_default->session_id);
  service.shutdown_all_sessions();
  default_service.shutdown_all_sessions();
  app.join_workers();
  return 0;
}
