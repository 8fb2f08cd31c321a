// Eight hosts_create commands through the dispatcher, as the page sends them: all eight at
// once against the same eight one after the other, each answer awaited. The two sides
// alternate round by round on one database; prints min/median/max of each side and the
// ratio of the medians, with the load and the processor; asserts nothing. Target: parallel within 1.2x of serial.
// Usage: hosts_create_parallel [rounds (default 21)].
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench/machine_report.h"
#include "bench/spread.h"
#include "app/dispatcher.h"
#include "app/event_sink.h"
#include "services/lifecycle.h"

namespace {

using namespace korvelt;
using Clock = std::chrono::steady_clock;

constexpr int kCreates = 8;

std::string host_args(int round, int index) {
  return R"({"input":{"label":"bench-)" + std::to_string(round) + "-" + std::to_string(index) +
         R"(","address":"10.0.0.1","port":22,"username":"deploy","tags":["bench"],"authMethod":"password"}})";
}

std::future<bool> send(Dispatcher& dispatcher, std::string args) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  dispatcher.dispatch("hosts_create", std::move(args), [answer](bool ok, std::string) { answer->set_value(ok); });
  return future;
}

// Milliseconds for the round's eight creates; negative when one failed.
double run_round(Dispatcher& dispatcher, int round, bool parallel) {
  bool all_ok = true;
  const auto start = Clock::now();
  if (parallel) {
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < kCreates; ++i) answers.push_back(send(dispatcher, host_args(round, i)));
    for (auto& answer : answers) all_ok = answer.get() && all_ok;
  } else {
    for (int i = 0; i < kCreates; ++i) all_ok = send(dispatcher, host_args(round, i)).get() && all_ok;
  }
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return all_ok ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path data_dir = pattern;
  setenv("KORVELT_DATA_DIR", data_dir.c_str(), 1);

  App app(std::make_shared<RecordingEventSink>());
  Dispatcher dispatcher(app);
  register_all_commands(dispatcher);
  if (!setup_app(app)) {
    std::fprintf(stderr, "setup failed\n");
    return 1;
  }
  // A warm-up round on each side: statements prepared, connections open.
  run_round(dispatcher, -1, false);
  run_round(dispatcher, -2, true);

  std::vector<double> serial;
  std::vector<double> parallel;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which side goes first, so neither always meets a freshly grown file.
    for (const bool side : {round % 2 == 0, round % 2 != 0}) {
      const double ms = run_round(dispatcher, round * 2 + (side ? 1 : 0), side);
      if (ms < 0) {
        std::fprintf(stderr, "a hosts_create failed\n");
        return 1;
      }
      (side ? parallel : serial).push_back(ms);
    }
  }
  const bench::Spread one_by_one = bench::spread_of(serial);
  const bench::Spread all_at_once = bench::spread_of(parallel);
  const std::string machine = bench::machine_now();
  std::printf("rounds                         %d (of %d creates each side)\n", rounds, kCreates);
  std::printf("serial   min/median/max        %.2f / %.2f / %.2f ms %s\n", one_by_one.min, one_by_one.median,
              one_by_one.max, machine.c_str());
  std::printf("parallel min/median/max        %.2f / %.2f / %.2f ms %s\n", all_at_once.min, all_at_once.median,
              all_at_once.max, machine.c_str());
  std::printf("ratio of medians (target 1.2)  %.2f %s\n", all_at_once.median / one_by_one.median, machine.c_str());

  handle_exit(app);
  app.join_workers();
  std::filesystem::remove_all(data_dir);
  return 0;
}
