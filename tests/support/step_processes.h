#pragma once
// Processes of a step started by a test, found by a tag in their environment: every
// process the step starts inherits it, also one that left the step's group or session.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvelt::testing_support {

// The variable a test sets in a step, so that `live_step_processes` finds what it started.
inline constexpr const char* kStepTagVariable = "KORVELT_STEP_TAG";

// Live processes (zombies are already dead) whose environment holds the tag.
inline std::vector<pid_t> live_step_processes(const std::string& tag) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  const std::string entry = std::string(kStepTagVariable) + "=" + tag;
  std::error_code error;
  for (const auto& dir : fs::directory_iterator("/proc", error)) {
    const std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(dir.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos || text.substr(close + 2, 1) == "Z") continue;
    std::ifstream environment(dir.path() / "environ", std::ios::binary);
    const std::string variables((std::istreambuf_iterator<char>(environment)), {});
    if (('\0' + variables + '\0').find('\0' + entry + '\0') != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

inline std::string quoted_path(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

struct StepCase {
  const char* why;
  std::string command;  // touches STARTED once the part that must be ended runs
  std::string text;     // what it writes to TEXT, when it writes it
};

// Steps that each try to outlive their channel; each touches STARTED in `dir` once the part
// that must be ended runs, and BUILT if it is not ended.
inline std::vector<StepCase> stubborn_step_cases(const std::filesystem::path& dir) {
  const std::string started = quoted_path(dir / "STARTED");
  const std::string built = quoted_path(dir / "BUILT");
  return {
      {"a step under timeout, which moves to a group of its own",
       "timeout 60 sh -c \"touch " + started + "; sleep 6; touch " + built + "\"", {}},
      {"a step that starts a session of its own", "setsid sh -c \"touch " + started + "; sleep 6; touch " + built + "\"", {}},
      {"a background step that ignores TERM, its parent ended by it",
       "sh -c 'trap \"\" TERM; touch " + started + "; sleep 5; touch " + built + "' & sleep 30", {}},
      {"a text of several lines with quotes, a backslash and a bang, which reaches the shell as written",
       "printf '%s\\n' 'it'\\''s a\\b != c' > " + quoted_path(dir / "TEXT") + "\ntouch " + started + "\nsleep 30; touch " + built,
       "it's a\\b != c\n"},
  };
}

}  // namespace korvelt::testing_support
