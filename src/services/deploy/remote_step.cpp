#include "services/deploy/remote_step.h"

#include "services/deploy/command_lines.h"

namespace korvelt {

namespace {

// Run by `exec`, so the watcher is the session's leader and its group is the step's. The
// leader survives the TERM it sends to reap the step; the KILL ends everything left.
constexpr std::string_view kWatcher =
    "trap 'ended=1' TERM\n"
    "exec 3<&0\n"
    "\"${SHELL:-/bin/sh}\" -c \"$1\" 3<&- &\n"
    "c=$!\n"
    "( trap '' TERM\n"
    "  while read -r _ <&3; do :; done\n"
    "  kill -TERM -$$ 2>/dev/null || kill -TERM $c 2>/dev/null\n"
    "  n=0\n"
    "  while kill -0 $$ 2>/dev/null && [ $n -lt 20 ]; do sleep 0.1 2>/dev/null || sleep 1; n=$((n+1)); done\n"
    "  kill -KILL -$$ 2>/dev/null ) &\n"
    "w=$!\n"
    "exec 3<&-\n"
    "wait $c\n"
    "s=$?\n"
    "[ -z \"$ended\" ] || { wait $c; s=$?; }\n"
    "kill -KILL $w 2>/dev/null\n"
    "wait $w 2>/dev/null\n"
    "exit $s\n";

}  // namespace

std::string remote_step_command(std::string_view command) {
  std::string line = "exec /bin/sh -c ";
  shell_quote_into(kWatcher, line);
  line += " korvelt-step ";
  shell_quote_into(command, line);
  return line;
}

}  // namespace korvelt
