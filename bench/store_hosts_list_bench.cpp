// Listing 10,000 saved hosts (KORVELT_BENCH_HOSTS sets another count): the hosts_list command
// through the dispatcher as the page asks for it (when it is registered), the hosts
// repository's list_hosts, and the same query run directly on the SQLite C API. Prints the
// medians and the ratio to the raw query; target: within 3x. The figure through the page,
// which is what the user waits for, is bench/hosts_list_page.sh's, paired with this program's
// raw query.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/dispatcher.h"
#include "bench/machine_report.h"
#include "services/lifecycle.h"
#include "storage/database_setup.h"
#include "storage/repositories/hosts_repository.h"

namespace {

using namespace korvelt;

// Fills a temporary data directory with generated hosts, registers two or three Google Benchmark
// cases over that database, and compares their medians. main must set g_host_count and g_data_dir
// before the cases run, because the raw case opens its file through g_data_dir and the direct
// cases check their row counts against g_host_count. MedianReporter stores each median in
// g_medians under the registered name, and main looks the figures up by the same strings. The pool
// and the dispatcher must stay alive until the runs are over, since the cases hold plain pointers
// to them.
int g_host_count = 10'000;

// Names sixteen columns. The reading loop in BM_RawSqliteQuery has that number written into it, so
// a column added here must be counted there too.
constexpr const char* kListHostsSql =
    "SELECT id, label, address, port, username, group_id, tags, notes, auth_method,\n"
    "                key_id, color, proxy_jump_host_id, sort_order, created_at, updated_at, last_used_at\n"
    "         FROM hosts\n"
    "         ORDER BY sort_order ASC, label COLLATE NOCASE ASC";

// A tenth of the hosts carry tags and notes, as a working inventory might.
std::string fill_hosts_sql(int count) {
  // The recursive step adds a row while i < count - 1, so a count of 10,000 gives i from 0 to
  // 9999. Division is integer division in SQLite: host 2503 gets address 10.0.10.3. sort_order is
  // i itself, so no two generated rows tie and the label does not decide their order.
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) + ") "
    "INSERT INTO hosts (id, label, address, port, username, tags, notes, auth_method, sort_order, created_at, "
    "updated_at) SELECT 'host_' || (1700000000000000000 + i), 'server-' || i, '10.0.' || (i / 250) || '.' || "
    "(i % 250), 22, 'deploy', CASE WHEN i % 10 = 0 THEN '[\"db\",\"prod\"]' ELSE '[]' END, "
    "CASE WHEN i % 10 = 0 THEN 'rack ' || i ELSE NULL END, 'password', i, 1700000000, 1700000000 FROM n";
}

std::filesystem::path g_data_dir;
std::map<std::string, double> g_medians;

void BM_RawSqliteQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  // This case has a read-only connection of its own, so no pool takes part in the baseline.
  sqlite3_open_v2((g_data_dir / kDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  // Prepared once outside the timed loop: the figure covers stepping and reading the rows, not
  // parsing the SQL.
  sqlite3_prepare_v2(db, kListHostsSql, -1, &statement, nullptr);
  for (auto _ : state) {
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int column = 0; column < 16; ++column) {
        // The type is asked before any text call, because sqlite3_column_text may convert the
        // value and change what the type call reports.
        if (sqlite3_column_type(statement, column) == SQLITE_INTEGER) {
          benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
          // A column that is SQL NULL gives a null text pointer, as notes does in nine of ten
          // rows, and becomes an empty string. The copy is part of the measured cost, as the text
          // pointer is only valid until the next step or reset.
          std::string copy = text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
          benchmark::DoNotOptimize(copy);
        }
      }
      ++rows;
    }
    // Rewinds the statement so that the next iteration runs the query again from its first row.
    sqlite3_reset(statement);
    if (rows != static_cast<std::size_t>(g_host_count)) state.SkipWithError("unexpected row count");
  }
  state.SetLabel(bench::machine_now());
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

void BM_RepositoryListHosts(benchmark::State& state, const db::DbPool* pool) {
  for (auto _ : state) {
    auto hosts = list_hosts(*pool);
    if (!hosts || hosts->size() != static_cast<std::size_t>(g_host_count)) state.SkipWithError("list_hosts failed");
    benchmark::DoNotOptimize(hosts);
  }
  state.SetLabel(bench::machine_now());
}

// Each iteration waits for the answer before it sends the next call, so the time covers one call
// at a time, including the hand-over between threads.
void BM_DispatcherHostsList(benchmark::State& state, const Dispatcher* dispatcher) {
  for (auto _ : state) {
    std::promise<std::pair<bool, std::string>> answer;
    // As the page's bridge asks for it: a table.
    auto form = std::make_shared<ListForm>(ListForm{.tables_read = true});
    // The callback has to answer exactly once: a second set_value would throw, and without an
    // answer the get() below would wait for ever.
    dispatcher->dispatch_parsed("hosts_list", nlohmann::json::object(), [&](bool ok, std::string body) {
      answer.set_value({ok, std::move(body)});
    }, form);
    auto [ok, body] = answer.get_future().get();
    if (!ok) state.SkipWithError("hosts_list was rejected");
    benchmark::DoNotOptimize(body);
  }
  state.SetLabel(bench::machine_now());
}

// Keeps the console output and notes each benchmark's median real time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // function_name is the registered name without the suffixes that repetitions and real time
      // add, which lets main find it by the plain string. The time is already in the unit of the
      // case, milliseconds here.
      if (run.aggregate_name == "median") g_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::filesystem::path make_data_dir() {
  // mkdtemp replaces the six X's in this buffer itself, so after it succeeds the string holds the
  // real directory name. On failure the function returns an empty path.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that does not start with a number, so such a value, zero or a negative
  // one leaves the default count in place.
  if (const char* count = std::getenv("KORVELT_BENCH_HOSTS"); count != nullptr && std::atoi(count) > 0) {
    g_host_count = std::atoi(count);
  }
  g_data_dir = make_data_dir();
  setenv("KORVELT_DATA_DIR", g_data_dir.c_str(), 1);
  auto state = open_database(g_data_dir);
  if (!state || !state->pool.execute(fill_hosts_sql(g_host_count))) {
    std::fprintf(stderr, "could not prepare the benchmark database\n");
    return 1;
  }

  App app(std::make_shared<RecordingEventSink>());
  Dispatcher dispatcher(app);
  register_all_commands(dispatcher);
  // Decides whether the app is set up, whether the third case is registered, which median goes
  // into the ratio, and whether handle_exit runs at the end.
  const bool command_registered = dispatcher.has("hosts_list");
  if (command_registered && !setup_app(app)) {
    std::fprintf(stderr, "setup failed\n");
    return 1;
  }

  // With an even number of repetitions the median is the mean of the two middle values.
  constexpr int kRepetitions = 10;
  benchmark::RegisterBenchmark("raw_sqlite_query", BM_RawSqliteQuery)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("repository_list_hosts", BM_RepositoryListHosts, &state->pool)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  if (command_registered) {
    // The command runs on a worker: the waiting thread's own CPU time would count no work.
    benchmark::RegisterBenchmark("dispatcher_hosts_list", BM_DispatcherHostsList, &dispatcher)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  }

  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Indexing the map gives 0 for a case that did not run, for example one dropped by a benchmark
  // filter. The ratio then prints as 0.00; with 2.5 ms raw and 6 ms for ours it prints 2.40.
  const double raw = g_medians["raw_sqlite_query"];
  const char* measured = command_registered ? "dispatcher_hosts_list" : "repository_list_hosts";
  if (!command_registered) {
    std::printf("hosts_list is not registered in the dispatcher; measuring list_hosts instead.\n");
  }
  const double ours = g_medians[measured];
  const std::string machine = bench::machine_now();
  std::printf("median raw query: %.3f ms %s\nmedian %s: %.3f ms %s\nratio: %.2fx (target: within 3x) %s\n", raw,
              machine.c_str(), measured, ours, machine.c_str(), raw > 0 ? ours / raw : 0.0, machine.c_str());

  // The order matters: the workers finish before the pool closes, and the directory is removed
  // last, after its users have stopped.
  if (command_registered) handle_exit(app);
  app.join_workers();
  state->pool.close();
  std::filesystem::remove_all(g_data_dir);
  return 0;
}
