#pragma once
// The machine beside every figure: a figure taken on a loaded machine is not the machine's
// figure, so each printed figure carries the load average and the processor it ran on.

#include <fstream>
#include <string>

namespace korvelt::bench {

inline std::string processor_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown processor";
}

// The 1, 5 and 15 minute load averages.
inline std::string load_average() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// "[load 1.02 0.98 0.91, <processor>]", read when called.
inline std::string machine_now() { return "[load " + load_average() + ", " + processor_model() + "]"; }

}  // namespace korvelt::bench
