#pragma once
// The processes of one terminal: its shell leads a session of its own, and every job the
// shell starts (background ones in other process groups included) belongs to that
// session. Found through /proc; safe from any thread.

#include <sys/types.h>

namespace korvelt {

// Sends `signal_number` to every live process whose session is `session_id`; the number
// of processes signalled.
int signal_terminal_session(pid_t session_id, int signal_number);

}  // namespace korvelt
