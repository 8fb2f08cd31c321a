/*
 * Signals the processes of one session by walking /proc once, reading each process's session id
 * from its stat file and calling kill on those that match. No list is kept between calls, so a
 * process started during the walk may be missed.
 */
#include "services/local_pty/terminal_processes.h"

#include <dirent.h>
#include <signal.h>

#include <charconv>
#include <fstream>
#include <string>

namespace korvelt {

namespace {

// The session id from /proc/<pid>/stat: the fourth field after the command's closing
// parenthesis (the command itself may hold spaces and parentheses).
bool read_session_of(pid_t pid, pid_t& session) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The last parenthesis ends the command: in "7 (a) b) S 1 7 5 0" the fields after it are S, 1, 7
  // and 5, so the session is 5.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::size_t at = close + 1;
  for (int field = 0; field < 4; ++field) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) return false;
    if (field == 3) break;
    at = line.find(' ', at);
  }
  const char* begin = line.data() + at;
  return std::from_chars(begin, line.data() + line.size(), session).ec == std::errc{};
}

}  // namespace

int signal_terminal_session(pid_t session_id, int signal_number) {
  // Session 0 holds kernel threads, and -1 is the pid of a terminal without a shell; neither is
  // searched for.
  if (session_id <= 0) return 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  int signalled = 0;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const char* name = entry->d_name;
    const char* end = name + std::char_traits<char>::length(name);
    // Skips entries that are not processes, such as "self".
    if (std::from_chars(name, end, pid).ec != std::errc{} || pid <= 0) continue;
    pid_t session = 0;
    if (!read_session_of(pid, session) || session != session_id) continue;
    if (::kill(pid, signal_number) == 0) ++signalled;
  }
  ::closedir(proc);
  return signalled;
}

}  // namespace korvelt
