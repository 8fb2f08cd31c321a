// Bytes carried by one local port forward of one SSH session against a loopback sshd, next
// to OpenSSH's `ssh -L` through the same server with the same cipher: a client sends the
// bytes through the forward to a TCP sink that counts them. Prints both rates and their
// ratio; asserts nothing. Usage: forward_throughput [bytes (default 1000000000)].
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bench/loopback_bench.h"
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
  SshService* service = nullptr;
  void emit(std::string_view name, std::string payload) override {
    if (name != "ssh:host-key") return;
    const auto start = payload.find(R"("sessionId":")") + 13;
    std::thread([this, id = payload.substr(start, 36)] { (void)service->accept_host_key(id); }).detach();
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

bool wait_listening(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (testing_support::connect_loopback(port, 1000).valid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

double openssh_rate(const testing_support::TestSshd& sshd, const std::string& cipher, CountingServer& sink,
                    std::uint64_t bytes) {
  const std::uint16_t port = testing_support::free_tcp_port();
  const std::string key = (sshd.dir() / "client_ed25519").string();
  std::vector<std::string> args{"ssh", "-N", "-q", "-c", cipher, "-i", key, "-o", "StrictHostKeyChecking=no",
                                "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-p",
                                std::to_string(sshd.port()), "-L",
                                std::to_string(port) + ":127.0.0.1:" + std::to_string(sink.port()),
                                sshd.user() + "@127.0.0.1"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "ssh", nullptr, nullptr, argv.data(), environ) != 0) return 0;
  // A probe connection reaches the sink first and is drained before the run.
  double rate = 0;
  if (wait_listening(port)) {
    sink.drain_one();
    rate = carry(port, sink, bytes);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t bytes = argc > 1 ? std::stoull(argv[1]) : 1000000000ULL;
  const std::string cipher = "chacha20-poly1305@openssh.com";
  testing_support::SshdOptions options;
  options.ciphers = cipher;
  testing_support::TestSshd sshd(options);
  if (!sshd.running()) {
    std::fprintf(stderr, "sshd could not be started: %s\n", sshd.failure().c_str());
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
  sink_events->service = &service;

  auto info = service.connect_ssh_session(bench::loopback_connect_request(sshd));
  if (!info) {
    std::fprintf(stderr, "connect failed: %s\n", info.error().message.c_str());
    return 1;
  }
  CountingServer sink;
  PortForwardRule rule;
  rule.id = "pf-bench";
  rule.label = "bench";
  rule.bind_host = "127.0.0.1";
  rule.bind_port = testing_support::free_tcp_port();
  rule.target_host = "127.0.0.1";
  rule.target_port = sink.port();
  const auto handle = service.find_session(info->id);
  if (!handle || !handle->queue_start_forward(rule)) return 1;
  if (!wait_listening(rule.bind_port)) {
    std::fprintf(stderr, "the forward did not start\n");
    return 1;
  }
  sink.drain_one();
  const double ours = carry(rule.bind_port, sink, bytes);
  (void)service.disconnect_session(info->id);
  service.shutdown_all_sessions();

  const double theirs = openssh_rate(sshd, cipher, sink, bytes);
  std::printf("cipher                      %s\n", cipher.c_str());
  std::printf("bytes carried               %llu\n", static_cast<unsigned long long>(bytes));
  std::printf("korvelt local forward       %.1f MB/s\n", ours / 1e6);
  std::printf("openssh ssh -L              %.1f MB/s\n", theirs / 1e6);
  std::printf("ratio (target >= 0.8)       %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  app.join_workers();
  return 0;
}
