/*
 * Turns bytes into WRITE requests and strikes their ids off as replies come, which makes room for
 * more.
 */
#include "services/ssh/sftp/sftp_pipelined_writer.h"

#include <algorithm>

namespace korvelt::sftp {

std::size_t PipelinedWriter::offer(std::string_view bytes, RequestSink& sink) {
  std::size_t taken = 0;
  // With 32 KiB blocks, 70 KiB goes out as 32, 32 and 6.
  while (taken < bytes.size() && has_room() && !failure_) {
    const std::size_t size = std::min(window_.block, bytes.size() - taken);
    const std::uint32_t id = sink.new_id();
    sink.send(id, write_request(id, handle_, offset_, bytes.substr(taken, size)));
    outstanding_.insert(id);
    offset_ += size;
    taken += size;
  }
  return taken;
}

bool PipelinedWriter::take(const ReplyPacket& reply) {
  if (outstanding_.erase(reply.id) == 0) return false;
  Status status = read_status(reply);
  // The first refusal is kept; later ones do not replace it.
  if (status.code != kStatusOk && !failure_) failure_ = std::move(status);
  return true;
}

}  // namespace korvelt::sftp
