#pragma once
// What a reply on the request channel means to a session call: a status that must be OK,
// a handle, or attributes; anything else becomes the call's failure, of the kind the
// status gives. Internal to src/services/ssh.

#include <cstdint>
#include <string>

#include "services/ssh/sftp/sftp_connection.h"
#include "services/ssh/sftp/sftp_request_channel.h"
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt::sftp {

using Awaited = SftpRequestChannel::Awaited;

// The failure a status code other than OK stands for, with its text.
SftpError status_error(std::uint32_t code);

SftpResult<void> status_of(const Awaited& reply);
SftpResult<std::string> handle_of(const Awaited& reply);
SftpResult<SftpAttributes> attributes_of(const Awaited& reply);

}  // namespace korvelt::sftp
