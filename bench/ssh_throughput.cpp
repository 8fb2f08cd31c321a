// The core's shell output throughput: one SSH session against a loopback sshd, counted at an
// in-process event sink (no bridge, no page; bench/window_flood.sh measures through the page),
// next to OpenSSH's own client running the same command with the same cipher, with the CPU
// of each, in rounds taken in turns (the first side alternating), each pair's ratio kept,
// plus the median round trip of one typed byte to its echo. Prints a report with the load and
// the processor beside each figure; asserts nothing.
// Usage: ssh_throughput [bytes (default 200000000)] [cipher (default chacha20-poly1305@openssh.com)] [rounds (3)].
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/loopback_bench.h"
#include "bench/machine_report.h"
#include "bench/spread.h"
#include "app/app.h"
#include "base/base64.h"
#include "services/keyring/secret_store.h"
#include "services/ssh/ssh_service.h"
#include "storage/database_setup.h"
#include "tests/support/sshd_fixture.h"

namespace {

using namespace korvelt;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kMarker = "END-OF-RUN";

class MemorySecrets final : public SecretStore {
 public:
  Result<void> set(const SecretRef& ref, std::string_view value) const override {
    std::lock_guard lock(mutex_);
    values_[ref.account] = std::string(value);
    return {};
  }
  Result<std::string> get(const SecretRef& ref) const override {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(ref.account);
    if (it == values_.end()) return fail(AppError::not_found("Secret"));
    return it->second;
  }
  Result<void> remove(const SecretRef&) const override { return {}; }
  bool exists(const SecretRef&) const override { return true; }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> values_;
};

// Counts the output bytes of ssh:data events without decoding them all; only each chunk's
// tail is decoded, to spot the end marker. Answers the host-key question itself.
class CountingSink final : public EventSink {
 public:
  SshService* service = nullptr;

  void emit(std::string_view name, std::string payload) override {
    if (name == "ssh:host-key") {
      const auto start = payload.find(R"("sessionId":")") + 13;
      std::thread([this, id = payload.substr(start, 36)] { (void)service->accept_host_key(id); }).detach();
      return;
    }
    if (name != "ssh:data") return;
    const auto start = payload.find(R"("data":")") + 8;
    const auto end = payload.rfind('"');
    const std::string_view data(payload.data() + start, end - start);
    const std::size_t padding = data.ends_with("==") ? 2 : data.ends_with('=') ? 1 : 0;
    const std::size_t tail_chars = std::min<std::size_t>(data.size(), 32);
    const auto tail = base64_decode_strict(data.substr(data.size() - tail_chars));
    std::lock_guard lock(mutex_);
    bytes_ += data.size() / 4 * 3 - padding;
    ++chunks_;
    // The marker may straddle two chunks: look at the latest bytes of both.
    if (tail) recent_ = (recent_ + *tail).substr(recent_.size() + tail->size() > 64 ? recent_.size() + tail->size() - 64 : 0);
    if (recent_.find(kMarker) != std::string::npos) marker_seen_ = true;
    changed_.notify_all();
  }

  void reset() {
    std::lock_guard lock(mutex_);
    bytes_ = 0;
    chunks_ = 0;
    marker_seen_ = false;
    recent_.clear();
  }
  std::uint64_t chunks() {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::uint64_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  bool wait_marker(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return marker_seen_; });
  }
  bool wait_chunks_beyond(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return chunks_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t bytes_ = 0;
  std::uint64_t chunks_ = 0;
  bool marker_seen_ = false;
  std::string recent_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time (user and system) of this process or of its waited-for children so far.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rate {
  double bytes_per_second = 0;
  std::uint64_t bytes = 0;
  double cpu = 0;
};

// OpenSSH's client, read by bench/ssh_reference.py as the session is read (a reader of its
// own, 1 MiB reads, a large pipe), timed from its first output byte to its last (its connect
// left out), as the session is timed from the typed command to its last output.
Rate openssh_rate(const testing_support::TestSshd& sshd, std::uint64_t bytes, const std::string& cipher) {
  const auto key = sshd.dir() / "client_ed25519";
  const std::string command = "timeout 600 python3 '" KORVELT_BENCH_DIR "/ssh_reference.py' ssh -tt -q -c " + cipher +
                              " -i '" + key.string() +
                              "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -p " +
                              std::to_string(sshd.port()) + " " + sshd.user() + "@127.0.0.1 'head -c " +
                              std::to_string(bytes) + " /dev/zero | base64'";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return {};
  std::string line(4096, '\0');
  const bool read = std::fgets(line.data(), static_cast<int>(line.size()), output) != nullptr;
  pclose(output);
  const auto figures = nlohmann::json::parse(read ? line.c_str() : "", nullptr, false);
  if (!figures.is_object() || figures.value("status", 1) != 0) return {};
  Rate rate;
  rate.bytes = figures.value("bytes", std::uint64_t{0});
  rate.cpu = figures.value("cpu", 0.0);
  const double elapsed = figures.value("firstToLastMs", 0.0) / 1000;
  if (elapsed > 0) rate.bytes_per_second = static_cast<double>(rate.bytes) / elapsed;
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t bytes = argc > 1 ? std::stoull(argv[1]) : 200000000ULL;
  // The server accepts only this cipher, so both clients use it.
  const std::string cipher = argc > 2 ? argv[2] : "chacha20-poly1305@openssh.com";
  const int rounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 3;
  testing_support::SshdOptions options;
  options.ciphers = cipher;
  testing_support::TestSshd sshd(options);
  if (!sshd.running()) {
    std::fprintf(stderr, "sshd could not be started: %s\n", sshd.failure().c_str());
    return 1;
  }
  const auto data_dir = sshd.dir() / "data";
  auto state = open_database(data_dir);
  if (!state) {
    std::fprintf(stderr, "database: %s\n", state.error().message.c_str());
    return 1;
  }
  auto sink = std::make_shared<CountingSink>();
  App app(sink, 8);
  auto secrets = std::make_shared<MemorySecrets>();
  (void)secrets->set(secret_ref("key:bench"), sshd.client_private_key());
  SshService service(app, secrets, state->pool);
  sink->service = &service;

  auto info = service.connect_ssh_session(bench::loopback_connect_request(sshd));
  if (!info) {
    std::fprintf(stderr, "connect failed: %s\n", info.error().message.c_str());
    return 1;
  }
  const std::string id = info->id;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Round trip of one typed byte to its echo.
  std::vector<double> trips;
  for (int i = 0; i < 200; ++i) {
    const auto seen = sink->chunks();
    const auto start = Clock::now();
    (void)service.write_session_data(id, "x");
    if (!sink->wait_chunks_beyond(seen, std::chrono::seconds(2))) break;
    trips.push_back(seconds_since(start) * 1000);
  }
  (void)service.write_session_data(id, "\x15");  // Ctrl-U clears the typed line
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Ours and OpenSSH's in turns, the first side alternating, each pair's ratios kept.
  struct Run {
    double seconds = 0;
    std::uint64_t bytes = 0;
    double cpu = 0;
  };
  auto ours_once = [&]() -> std::optional<Run> {
    sink->reset();
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    (void)service.write_session_data(
        id, "head -c " + std::to_string(bytes) + " /dev/zero | base64; printf '%s\\n' 'END-OF''-RUN'\n");
    if (!sink->wait_marker(std::chrono::seconds(600))) {
      std::fprintf(stderr, "received %llu bytes; the run did not finish\n", static_cast<unsigned long long>(sink->bytes()));
      return std::nullopt;
    }
    return Run{seconds_since(start), sink->bytes(), cpu_seconds(RUSAGE_SELF) - cpu_before};
  };
  std::printf("The core's figure: output ends at an in-process event sink, without the bridge and the page.\n"
              "bench/window_flood.sh gives the figure through the page.\n");
  std::printf("cipher                    %s, on %s\n", cipher.c_str(), bench::processor_model().c_str());
  std::printf("typed byte to echo        median %.3f ms over %zu (target < 2 ms) %s\n",
              bench::median_of(trips), trips.size(), bench::machine_now().c_str());
  std::vector<double> time_ratios;
  std::vector<double> cpu_ratios;
  for (int round = 0; round < rounds; ++round) {
    std::optional<Run> mine;
    Rate theirs;
    if (round % 2 == 0) {
      mine = ours_once();
      theirs = openssh_rate(sshd, bytes, cipher);
    } else {
      theirs = openssh_rate(sshd, bytes, cipher);
      mine = ours_once();
    }
    if (!mine || theirs.bytes_per_second <= 0) return 1;
    const double rate = static_cast<double>(mine->bytes) / mine->seconds;
    time_ratios.push_back(theirs.bytes_per_second / rate);
    if (theirs.cpu > 0) cpu_ratios.push_back(mine->cpu / theirs.cpu);
    const std::string machine = bench::machine_now();
    std::printf("round %d korvelt core to sink  %.1f MB/s (%llu bytes), CPU %.2f s %s\n", round + 1, rate / 1e6,
                static_cast<unsigned long long>(mine->bytes), mine->cpu, machine.c_str());
    std::printf("round %d openssh ssh -tt       %.1f MB/s (%llu bytes, first byte to last), CPU %.2f s %s\n", round + 1,
                theirs.bytes_per_second / 1e6, static_cast<unsigned long long>(theirs.bytes), theirs.cpu,
                machine.c_str());
  }
  std::printf("time ratio, ours over ssh's, median of pairs (target: at most 1.0x) %.2f; CPU %.2fx ssh's %s\n",
              bench::median_of(time_ratios), bench::median_of(cpu_ratios), bench::machine_now().c_str());
  (void)service.disconnect_session(id);
  service.shutdown_all_sessions();
  app.join_workers();
  return 0;
}
