#pragma once
// What a reply on the request channel means to a session call: a status that must be OK,
// a handle, or attributes; anything else becomes the call's failure text. Internal to
// src/services/ssh.

#include <expected>
#include <string>

#include "services/ssh/sftp_connection.h"
#include "services/ssh/sftp_wire.h"

namespace korvelt::sftp {

using Awaited = std::expected<ReplyPacket, std::string>;

SftpResult<void> status_of(const Awaited& reply);
SftpResult<std::string> handle_of(const Awaited& reply);
SftpResult<SftpAttributes> attributes_of(const Awaited& reply);

}  // namespace korvelt::sftp
