#pragma once
// Uploads a local folder tree over an SFTP channel of a live session, inside the session
// loop and without ever waiting on the server: the request channel of the file commands
// carries the conversation, driven a step at a time, with its window of writes per file
// and the server's limits. Files are read from disk a piece at a time as their writes go
// out. Each step takes entries for a few milliseconds and says when more work is ready,
// so many small files go quickly, and a stalled server holds up neither the shell, input
// nor a disconnect: the request limit ends the upload. Its channel ends as a given-up
// command's does, our close after the server's. Symbolic links are neither
// uploaded nor followed. Internal to src/services/ssh; session thread only.

#include <chrono>
#include <memory>

#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_commands.h"
#include "services/ssh/session_loop.h"

namespace korvelt {

// `request_limit`: how long any one reply may take, as for the file commands.
std::unique_ptr<SessionActivity> make_sftp_upload_activity(SessionLoopAccess& loop, SftpUploadCommand command,
                                                           std::chrono::milliseconds request_limit);

}  // namespace korvelt
