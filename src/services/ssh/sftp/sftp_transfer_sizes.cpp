/*
 * Starts from the default sizes, lowers them to each limit the server gave, with zero meaning
 * none, and applies the floor last.
 */
#include "services/ssh/sftp/sftp_transfer_sizes.h"

#include <algorithm>

namespace korvelt::sftp {

TransferSizes sizes_within(const ServerLimits& limits) {
  // Room for the framing of a request or reply around its bytes.
  constexpr std::uint64_t kFraming = 1024;
  TransferSizes sizes;
  if (limits.read_length > 0) {
    // Compared in 64 bits before narrowing, so a huge limit is not truncated to a small one.
    sizes.read_request = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes.read_request, limits.read_length));
  }
  if (limits.write_length > 0) {
    sizes.write_block = static_cast<std::size_t>(std::min<std::uint64_t>(sizes.write_block, limits.write_length));
  }
  // A packet limit of 34000 leaves 32976 for data. One of 1024 or less is ignored, as the unsigned
  // subtraction would give zero or wrap.
  if (limits.packet_length > kFraming) {
    const auto payload = limits.packet_length - kFraming;
    sizes.read_request = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes.read_request, payload));
    sizes.write_block = static_cast<std::size_t>(std::min<std::uint64_t>(sizes.write_block, payload));
  }
  sizes.read_request = std::max(sizes.read_request, kSmallestPiece);
  sizes.write_block = std::max<std::size_t>(sizes.write_block, kSmallestPiece);
  return sizes;
}

}  // namespace korvelt::sftp
