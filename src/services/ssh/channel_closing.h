#pragma once
// Ends a channel whose work is given up (a cancelled or timed-out command) with nothing sent
// on it after our close: its input ends at once, what the server still sends is read and
// dropped, and our close goes out only once the server has closed its end (or at
// `give_up_at`, for a server that never does). libssh answers data on a channel it has
// closed with a window grant, and a server that has forgotten the channel by then ends the
// whole connection over it.
// Some servers close every session channel that has no command yet when one of the
// connection's commands ends, and may still run the command that was on its way: while the
// given-up command may end (until the server reports its end, a short while at most) no new
// channel is opened for a command or an upload. Internal to src/services/ssh; session thread only.

#include <chrono>
#include <memory>

#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_loop.h"

namespace korvelt {

// How long a given-up channel waits for the server's close: a given-up command's watcher
// ends its work once the channel's input ends, a TERM and 2 s later a KILL.
inline constexpr auto kChannelCloseWait = std::chrono::seconds(15);
// How long new channels wait for a given-up command's end: its watcher's KILL comes 2 s
// after the channel's input ends.
inline constexpr auto kCommandEndWait = std::chrono::seconds(5);

std::unique_ptr<SessionActivity> make_channel_closing(SshChannelPtr channel, SessionClock::time_point give_up_at);

}  // namespace korvelt
