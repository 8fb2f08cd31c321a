#pragma once
// Processes of a step started by a test, found by a tag in their environment: every
// process the step starts inherits it, also one that left the step's group or session.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvelt::testing_support {

// The variable a test sets in a step, so that `live_step_processes` finds what it started.
inline constexpr const char* kStepTagVariable = "KORVELT_STEP_TAG";

// A file of /proc, empty when its process is gone: a process may end between the open and
// the read, which a stream reports by throwing.
inline std::string read_process_file(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Live processes (zombies are already dead) whose environment holds the tag.
inline std::vector<pid_t> live_step_processes(const std::string& tag) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  const std::string entry = std::string(kStepTagVariable) + "=" + tag;
  std::error_code error;
  for (const auto& dir : fs::directory_iterator("/proc", error)) {
    const std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_process_file(dir.path() / "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos || text.substr(close + 2, 1) == "Z") continue;
    const std::string variables = read_process_file(dir.path() / "environ");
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
