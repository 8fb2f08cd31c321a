#pragma once
// The one size rule of every terminal, SSH or local: 0 picks the default (80 x 24),
// anything else is held to 20..500 columns and 5..200 rows. Pure; safe from any thread.

#include <algorithm>
#include <cstdint>

namespace korvelt {

struct TerminalSize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

constexpr TerminalSize clamp_terminal_size(std::uint16_t cols, std::uint16_t rows) {
  const auto hold = [](std::uint16_t value, std::uint16_t fallback, std::uint16_t low, std::uint16_t high) {
    return value == 0 ? fallback : std::clamp(value, low, high);
  };
  return {hold(cols, 80, 20, 500), hold(rows, 24, 5, 200)};
}

}  // namespace korvelt
