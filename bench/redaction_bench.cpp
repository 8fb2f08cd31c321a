// Redacting 4 MiB of text that is nothing but secrets, as a large tool result or pasted log
// may be: lines of one password shape, lines mixing the table's shapes, and for reference
// 4 MiB without a secret. Target: each under 1 s. Each figure carries the load and the processor.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bench/machine_report.h"
#include "services/redaction/redact.h"

namespace {

constexpr std::size_t kTextBytes = std::size_t{4} << 20;

std::string repeated_to_size(const std::vector<std::string>& lines) {
  std::string text;
  text.reserve(kTextBytes + 256);
  for (std::size_t i = 0; text.size() < kTextBytes; ++i) text += lines[i % lines.size()] + "\n";
  return text;
}

void redact(benchmark::State& state, const std::string& text) {
  std::size_t matched = 0;
  for (auto _ : state) {
    auto outcome = korvelt::redact_secrets(text);
    matched = outcome.matches.size();
    benchmark::DoNotOptimize(outcome.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["shapes"] = static_cast<double>(matched);
  state.SetLabel(korvelt::bench::machine_now());
}

void PasswordLines(benchmark::State& state) {
  static const std::string text = repeated_to_size({"pwd=hunter2hunter2"});
  redact(state, text);
}

void MixedShapes(benchmark::State& state) {
  static const std::string text = repeated_to_size({
      "export DB_PASSWORD='correct horse'",
      "curl -u admin:s3cr3tpass https://example.test/",
      "Authorization: Bearer abcdefghijklmnopqrstuvwxyz",
      "AKIAABCDEFGHIJKLMNOP",
      "url=postgres://app:p4ssw0rd@db.internal/app",
      "{\"password\": \"x1y2z3w4\"}",
      "token = ghp_abcdefghijklmnopqrstuvwxyz0123",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
      "curl -u a:b1 -u c:d2 -H 'Cookie: sessionid=abc123' https://example.test/",
      "{\"clientSecret\": \"abcd1234\", \"accessToken\": \"efgh5678\"}",
      "redis-cli -a s3cret ping; kubectl --token abcd1234 get pods",
  });
  redact(state, text);
}

void NoSecrets(benchmark::State& state) {
  static const std::string text = repeated_to_size({"Dec 16 09:20:59 web-1 nginx[812]: GET /index.html 200 1532"});
  redact(state, text);
}

BENCHMARK(PasswordLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(MixedShapes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(NoSecrets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
