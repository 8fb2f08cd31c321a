#pragma once
// What the page sends to open a local terminal: its size and, optionally, the program to
// start. Plain data, owned by the opening command; the size rule is the service's.

#include <cstdint>
#include <optional>
#include <string>

namespace korvelt {

struct OpenLocalPtyRequest {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::string> shell;
};

}  // namespace korvelt
