#pragma once
// How a remote step runs on the host. A server need not signal a command without a
// terminal when its channel closes, so the step runs under a POSIX sh watcher that reads
// the channel's input: when the channel closes (cancel, time limit, lost session) the input
// ends and the watcher ends every process of its session and every descendant, those in a
// group or session of their own included, TERM first and KILL after 2 seconds. The step
// itself is run by the login shell, as a plain command would be, with its input from
// /dev/null and its output on the channel as before. The line sent is one line of
// single-quoted words, which every login shell, the csh family included, passes on whole.
// Pure text.

#include <string>
#include <string_view>

namespace korvelt {

// The command line sent to the host for the step's own `command`.
std::string remote_step_command(std::string_view command);

}  // namespace korvelt
