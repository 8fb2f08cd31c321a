#pragma once
// Uploads a local folder tree over an SFTP channel of a live session, inside the session
// loop: each step does one bounded piece (one folder entry, or one part of a file) with
// the SFTP calls made blocking for that step, so the shell keeps being served between
// steps. Symbolic links are neither uploaded nor followed. Internal to src/services/ssh;
// session thread only.

#include <memory>

#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_commands.h"
#include "services/ssh/session_loop.h"

namespace korvelt {

std::unique_ptr<SessionActivity> make_sftp_upload_activity(ssh_session session, SftpUploadCommand command);

}  // namespace korvelt
