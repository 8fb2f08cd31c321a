#pragma once
// A remote file open on a session's request channel: read with a window of reads in
// flight, or written with many writes in flight. A file holds its session's channel
// weakly and waits only for replies to its own requests. Internal to src/services/ssh.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "services/ssh/sftp/sftp_connection.h"
#include "services/ssh/sftp/sftp_request_channel.h"

namespace korvelt {

// `chunk` is the most one read asks for; `expected_size`, when known, sizes the reads.
SftpFile sftp_file_for_reading(const std::shared_ptr<SftpRequestChannel>& channel, std::string handle,
                               std::uint32_t chunk, std::optional<std::uint64_t> expected_size);
// `block` is the most one write carries.
SftpFile sftp_file_for_writing(const std::shared_ptr<SftpRequestChannel>& channel, std::string handle,
                               std::size_t block);

}  // namespace korvelt
