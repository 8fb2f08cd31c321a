#include "services/ssh/sftp/sftp_open_file.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "services/ssh/sftp/sftp_pipelined_writer.h"
#include "services/ssh/sftp/sftp_replies.h"
#include "services/ssh/sftp/sftp_session_impl.h"
#include "services/ssh/sftp/sftp_transfer_sizes.h"
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt {

namespace {

// Reads in flight at first, and at most: the window grows by one read with every full
// answer, up to 8 MiB on the way, enough for a fast link with a long round trip.
constexpr std::size_t kFirstReads = 8;
constexpr std::size_t kMostReadBytes = 8 * 1024 * 1024;
// And at most this many reads, however small the server wants them.
constexpr std::size_t kMostReads = 256;
// Framing of a DATA reply around its bytes.
constexpr std::size_t kDataFraming = 13;

using sftp::status_of;

}  // namespace

// Reads ahead with a window of requests in flight, each at its own offset, and hands the
// bytes out in order. A short answer in the middle is asked again for the rest before
// anything after it is handed out. With the listed size the requests end exactly there,
// with one more to see the end, so a small file is read in one round trip.
struct SftpFile::Impl {
  // The session's request channel, which ends with the session.
  std::weak_ptr<SftpRequestChannel> held_channel;
  SftpRequestChannel* channel = nullptr;  // `held_channel`, while a call runs
  std::string handle;
  std::uint32_t chunk = sftp::kReadRequest;
  bool open = true;

  struct Pending {
    std::uint32_t id;
    std::uint64_t offset;
    std::uint32_t length;
  };
  std::deque<Pending> pending;
  std::uint64_t next_offset = 0;
  std::optional<std::uint64_t> expected_end;
  std::size_t window = kFirstReads;
  std::size_t most_reads = kMostReadBytes / sftp::kReadRequest;
  bool at_end = false;
  std::string ready;
  std::size_t handed = 0;

  std::optional<sftp::PipelinedWriter> writer;

  Impl(const std::shared_ptr<SftpRequestChannel>& c, std::string h) : held_channel(c), handle(std::move(h)) {}

  ~Impl() {
    const auto held = held_channel.lock();
    if (!open || !held) return;
    channel = held.get();
    drop_reads();
    if (writer) writer->forget_answers(*channel);
    const auto id = channel->new_id();
    channel->send(id, sftp::close_request(id, handle));
    channel->forget(id);
  }

  void drop_reads() {
    for (const Pending& read : pending) channel->forget(read.id);
    pending.clear();
  }

  void ask(std::uint64_t offset, std::uint32_t length, bool front = false) {
    const auto id = channel->new_id();
    channel->send(id, sftp::read_request(id, handle, offset, length));
    if (front) {
      pending.push_front({id, offset, length});
    } else {
      pending.push_back({id, offset, length});
    }
  }

  void request_more() {
    while (!at_end && pending.size() < window) {
      std::uint32_t length = chunk;
      if (expected_end) {
        if (next_offset > *expected_end) break;  // the read that sees the end is out
        if (next_offset < *expected_end) {
          length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, *expected_end - next_offset));
        }
      }
      ask(next_offset, length);
      next_offset += length;
    }
  }

  SftpResult<std::size_t> hand_out(char* buffer, std::size_t size) {
    const std::size_t count = std::min(size, ready.size() - handed);
    std::copy_n(ready.data() + handed, count, buffer);
    handed += count;
    return count;
  }

  SftpResult<std::size_t> read(char* buffer, std::size_t size) {
    while (true) {
      if (handed < ready.size()) return hand_out(buffer, size);
      if (at_end) return 0;
      request_more();
      if (pending.empty()) return 0;
      const Pending front = pending.front();
      pending.pop_front();
      auto reply = channel->await(front.id);
      if (!reply) return std::unexpected(reply.error());
      if (auto data = sftp::read_data(*reply)) {
        take_data(front, data->substr(0, front.length));
        continue;
      }
      const auto status = sftp::read_status(*reply);
      if (status.code != sftp::kStatusEof) return std::unexpected(sftp::status_error(status.code));
      at_end = true;
      drop_reads();
    }
  }

  void take_data(const Pending& read, std::string_view data) {
    if (data.empty()) {
      // A server that answers with nothing would be asked for ever.
      at_end = true;
      drop_reads();
      return;
    }
    ready.assign(data);
    handed = 0;
    if (expected_end && read.offset >= *expected_end) expected_end.reset();  // it grew since it was listed
    if (data.size() < read.length) {
      ask(read.offset + data.size(), read.length - static_cast<std::uint32_t>(data.size()), true);
    } else if (window < most_reads) {
      ++window;
    }
  }

  // Runs `call` on the session's channel, or fails when the session has ended.
  template <typename Call>
  auto with_session(Call&& call) -> decltype(call()) {
    const auto held = held_channel.lock();
    if (!held) return std::unexpected(SftpError{SftpError::Kind::kEnded, "the SFTP session has ended"});
    channel = held.get();
    return call();
  }

  bool awaits_write(std::uint32_t id) const { return writer->awaits(id); }

  SftpResult<void> write(std::string_view bytes) {
    while (true) {
      if (const auto& failure = writer->failure()) return std::unexpected(sftp::status_error(failure->code));
      bytes.remove_prefix(writer->offer(bytes, *channel));
      if (bytes.empty()) return {};
      if (auto taken = take_write_answer(); !taken) return taken;
    }
  }

  SftpResult<void> take_write_answer() {
    auto reply = channel->await_any([this](std::uint32_t id) { return awaits_write(id); });
    if (!reply) return std::unexpected(reply.error());
    writer->take(*reply);
    return {};
  }

  SftpResult<void> close() {
    if (!open) return {};
    drop_reads();
    open = false;
    const auto id = channel->new_id();
    channel->send(id, sftp::close_request(id, handle));
    if (!writer) {
      channel->forget(id);  // a read file: nothing depends on the answer
      return {};
    }
    // The server handles a file's requests in order, so the CLOSE goes right behind the
    // last writes instead of a round trip after their answers.
    std::optional<sftp::Awaited> closed;
    while (!closed || !writer->settled()) {
      auto reply = channel->await_any([&](std::uint32_t other) { return other == id || awaits_write(other); });
      if (!reply) return std::unexpected(reply.error());
      if (reply->id == id) {
        closed = std::move(reply);
      } else {
        writer->take(*reply);
      }
    }
    if (const auto& failure = writer->failure()) return std::unexpected(sftp::status_error(failure->code));
    return status_of(*closed);
  }
};

SftpFile::SftpFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SftpFile::SftpFile(SftpFile&&) noexcept = default;
SftpFile& SftpFile::operator=(SftpFile&&) noexcept = default;
SftpFile::~SftpFile() = default;

SftpResult<std::size_t> SftpFile::read(char* buffer, std::size_t size) {
  return impl_->with_session([&] { return impl_->read(buffer, size); });
}
SftpResult<void> SftpFile::write(std::string_view bytes) {
  return impl_->with_session([&] { return impl_->write(bytes); });
}
SftpResult<void> SftpFile::close() {
  return impl_->with_session([&] { return impl_->close(); });
}

SftpFile sftp_file_for_reading(const std::shared_ptr<SftpRequestChannel>& channel, std::string handle,
                               std::uint32_t chunk, std::optional<std::uint64_t> expected_size) {
  auto impl = std::make_unique<SftpFile::Impl>(channel, std::move(handle));
  impl->chunk = std::max(chunk, sftp::kSmallestPiece);
  impl->most_reads = std::clamp(kMostReadBytes / impl->chunk, kFirstReads, kMostReads);
  impl->expected_end = expected_size;
  channel->want_window(impl->most_reads * (impl->chunk + kDataFraming));
  return SftpFile(std::move(impl));
}

SftpFile sftp_file_for_writing(const std::shared_ptr<SftpRequestChannel>& channel, std::string handle,
                               std::size_t block) {
  auto impl = std::make_unique<SftpFile::Impl>(channel, std::move(handle));
  impl->writer.emplace(impl->handle, sftp::WriteWindow{block, sftp::kWriteWindow.in_flight});
  return SftpFile(std::move(impl));
}

}  // namespace korvelt
