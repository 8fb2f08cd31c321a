#pragma once
// How large the reads and writes of one SFTP conversation are: our own sizes, lowered to
// what the server announced through its limits extension, never below a floor. The file
// commands and deploy's upload agree on them the same way. Pure; any thread.

#include <cstddef>
#include <cstdint>

#include "services/ssh/sftp/sftp_pipelined_writer.h"
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt::sftp {

// Reads ask for this much each, unless the server announced a lower limit.
inline constexpr std::uint32_t kReadRequest = 64 * 1024;
// The least a read or write is made of, whatever the server announced: smaller pieces
// would only multiply the requests in flight.
inline constexpr std::uint32_t kSmallestPiece = 4 * 1024;
// Writes of 64 KiB, up to 4 MiB in flight: more than the server's channel window, so
// that window and not the count of writes bounds an upload.
inline constexpr WriteWindow kWriteWindow{64 * 1024, 64};

struct TransferSizes {
  std::uint32_t read_request = kReadRequest;
  std::size_t write_block = kWriteWindow.block;

  WriteWindow write_window() const { return {write_block, kWriteWindow.in_flight}; }
};

TransferSizes sizes_within(const ServerLimits& limits);

}  // namespace korvelt::sftp
