#pragma once
// Uploads a local folder tree over an SFTP channel of a live session, inside the session
// loop and without ever waiting on the server: requests go out as the channel takes them
// (a window of writes per file) and answers are taken as they arrive. Each step takes
// entries for a few milliseconds and says when more work is ready, so many small files
// go quickly and a stalled server never holds up the shell, input or a disconnect.
// Symbolic links are neither uploaded nor followed. Internal to src/services/ssh;
// session thread only.

#include <memory>

#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_commands.h"
#include "services/ssh/session_loop.h"

namespace korvelt {

std::unique_ptr<SessionActivity> make_sftp_upload_activity(ssh_session session, SftpUploadCommand command);

}  // namespace korvelt
