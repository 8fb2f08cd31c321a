#include "services/deploy/remote_step.h"

#include "services/deploy/command_lines.h"

namespace korvelt {

namespace {

// Run by `exec`, so the watcher leads the server's session and its group is the step's. It
// survives the TERM it sends to the step. The reader of the input signals it until it has
// ended, so a signal that came before its wait began is not lost. Once the channel's input ends (cancel, time limit,
// lost session) it ends every process of its session and every descendant, those that left
// the group or the session included, TERM first and KILL to all of them 2 s later; the group
// itself is the fallback where ps cannot name sessions. The grace is counted by the clock,
// not by turns, so a slow ps on a busy host cannot stretch it. Parents are signalled before
// their children: a parent that saw its child die first could start its next command, in a
// session of its own, before its own signal came.
constexpr std::string_view kWatcher =
    "trap 'ended=1' TERM USR1\n"
    "k() { { ps -e -o pid= -o ppid= -o sid= -o stat= -o args= 2>/dev/null ||"
    " ps -e -o pid= -o ppid= -o pgid= -o stat= -o args=; } | awk -v r=$$ '\n"
    "{ i = $1; p[i] = $2; s[i] = $3; z[i] = $4 ~ /^Z/; $1 = $2 = $3 = $4 = \"\"; a[i] = $0 }\n"
    "END { for (i in p) {\n"
    "  if (i == r || z[i] || a[i] == a[r] || a[i] ~ /^ *(ps -e -o pid=|awk -v r=)/) continue\n"
    "  j = i; n = 0; while (j > 1 && j != r && s[j] != r && n++ < 4096) j = p[j]\n"
    "  if (j <= 1) continue\n"
    "  d = 0; j = i; while (j > 1 && d < 4096) { j = p[j]; d++ }\n"
    "  q[i] = d; if (d > m) m = d }\n"
    "  for (d = 0; d <= m; d++) for (i in q) if (q[i] == d) print i }'; }\n"
    "exec 3<&0\n"
    "\"${SHELL:-/bin/sh}\" -c \"$(printf %b \"$2\")\" 3<&- &\n"
    "c=$!\n"
    "( trap '' TERM; while read -r _ <&3; do :; done\n"
    "  while kill -USR1 $$ 2>/dev/null; do sleep 1; done ) &\n"
    "w=$!\n"
    "exec 3<&-\n"
    "wait $c\n"
    "s=$?\n"
    "if [ -z \"$ended\" ]; then kill -KILL $w 2>/dev/null; wait $w 2>/dev/null; exit $s; fi\n"
    "kill -KILL $w 2>/dev/null\n"
    "p=$(k)\n"
    "kill -TERM -$$ $p 2>/dev/null\n"
    "n=$(($(date +%s) + 2))\n"
    "while [ \"$(date +%s)\" -lt $n ] && [ -n \"$(k)\" ]; do sleep 0.1 2>/dev/null || sleep 1; done\n"
    "kill -KILL $p $(k) 2>/dev/null\n"
    "kill -KILL -$$\n";

// Text that reaches /bin/sh's `printf %b` as one line any login shell passes on whole in a
// single-quoted word: the csh family holds no newline there and expands "!" even there.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '!') out += "\\0041";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

std::string remote_step_command(std::string_view command) {
  std::string line = "exec /bin/sh -c 'eval \"$(printf %b \"$1\")\"' korvelt-step ";
  shell_quote_into(one_line(kWatcher), line);
  line.push_back(' ');
  shell_quote_into(one_line(command), line);
  return line;
}

}  // namespace korvelt
