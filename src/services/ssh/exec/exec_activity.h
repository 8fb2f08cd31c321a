#pragma once
// One remote command on an exec channel of a live session, run inside the session loop
// beside the shell: opening, the exec request and the reading are all bounded by the
// command's time-out, and the answer goes to the command's reply exactly once. A command
// cancelled or timed out is answered at once; its channel then ends beside what follows. Internal
// to src/services/ssh; session thread only.

#include <memory>

#include <libssh/callbacks.h>

#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_commands.h"
#include "services/ssh/session_loop.h"

namespace korvelt {

std::unique_ptr<SessionActivity> make_exec_activity(SessionLoopAccess& loop, ExecCommand command);

}  // namespace korvelt
