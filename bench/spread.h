#pragma once
// The spread of a bench's figures: min, median, 95th percentile and max of one set of
// values (all zero for none), so every bench reports its rounds the same way.

#include <algorithm>
#include <utility>
#include <vector>

namespace korvelt::bench {

struct Spread {
  double min = 0, median = 0, p95 = 0, max = 0;
};

inline Spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
  return {values.front(), values[values.size() / 2], p95, values.back()};
}

inline double median_of(std::vector<double> values) { return spread_of(std::move(values)).median; }

}  // namespace korvelt::bench
