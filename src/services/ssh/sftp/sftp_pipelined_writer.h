#pragma once
// Writes one open remote file with many WRITE requests in flight, as SFTP allows: the
// bytes handed in go out at once as requests at increasing offsets, and the answers are
// taken in any order as they come. The file browser's uploads and the deploy upload both
// write through it. Only builds requests and counts answers; the caller moves the bytes.
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "services/ssh/sftp/sftp_request_sink.h"
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt::sftp {

struct WriteWindow {
  std::size_t block = 32 * 1024;  // bytes per request
  std::size_t in_flight = 64;     // requests sent before their answers come back
};

class PipelinedWriter {
 public:
  PipelinedWriter(std::string handle, WriteWindow window) : handle_(std::move(handle)), window_(window) {}

  // Sends write requests for the front of `bytes` while the window has room; how many
  // bytes they carry.
  std::size_t offer(std::string_view bytes, RequestSink& sink);
  // True when `reply` answers one of this file's writes; a refused write is kept as the
  // failure.
  bool take(const ReplyPacket& reply);

  // The answers still to come are dropped when they come: the file is given up.
  template <typename Channel>
  void forget_answers(Channel& channel) {
    for (const std::uint32_t id : outstanding_) channel.forget(id);
    outstanding_.clear();
  }

  bool has_room() const { return outstanding_.size() < window_.in_flight; }
  bool settled() const { return outstanding_.empty(); }
  // True while the write `id` is unanswered.
  bool awaits(std::uint32_t id) const { return outstanding_.contains(id); }
  const std::optional<Status>& failure() const { return failure_; }
  const std::string& handle() const { return handle_; }
  std::uint64_t offset() const { return offset_; }

 private:
  std::string handle_;
  WriteWindow window_;
  std::uint64_t offset_ = 0;
  std::unordered_set<std::uint32_t> outstanding_;
  std::optional<Status> failure_;
};

}  // namespace korvelt::sftp
