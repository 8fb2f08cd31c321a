#pragma once
// One SFTP conversation on a channel of a connection that the calling thread alone uses.
// Requests queue up and go out as the channel's window takes them; replies are cut out of
// the channel's bytes and kept by id until asked for. Every wait for a reply has a
// deadline: the request limit from when the request was queued, or from the last progress
// on any request of ours, whichever is later. Progress is a whole reply, each 4 KiB of a
// reply to one of ours that is still coming in, or each 4 KiB of requests the server took
// in, so a slow link that keeps bytes flowing is not cut off, while a server that stops,
// or floods the channel with replies to nothing we sent, gains no time. A caller may also
// bound a run of waits as a whole. Once a wait has failed the channel stays failed. The
// file commands wait on it by `await`; deploy's upload drives it from the session loop
// by `pump`. Internal to src/services/ssh (pulls in libssh).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "services/ssh/libssh_handles.h"
#include "services/ssh/sftp/sftp_error.h"
#include "services/ssh/sftp/sftp_request_sink.h"
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt {

// How long `limit` is, for sentences: "2 seconds", "1500 ms".
std::string duration_text(std::chrono::milliseconds limit);
// What a wait that passed `limit` tells the user: "the server did not answer within …".
std::string no_answer_text(std::chrono::milliseconds limit);

class SftpRequestChannel final : public sftp::RequestSink {
 public:
  using Clock = std::chrono::steady_clock;
  using Awaited = std::expected<sftp::ReplyPacket, SftpError>;

  // `session` must be non-blocking and outlive the channel.
  SftpRequestChannel(ssh_session session, SshChannelPtr channel, std::chrono::milliseconds request_limit);
  ~SftpRequestChannel() override;
  SftpRequestChannel(const SftpRequestChannel&) = delete;
  SftpRequestChannel& operator=(const SftpRequestChannel&) = delete;

  std::uint32_t new_id() override { return next_id_++; }
  // Queues a request; its reply is kept until `await` takes it.
  void send(std::uint32_t id, std::string request) override;
  // Sends the request `build` makes for a new id and waits for its reply.
  template <typename Build>
  Awaited call(Build&& build) {
    const std::uint32_t id = new_id();
    send(id, build(id));
    return await(id);
  }

  // The reply to `id`; the failure when it does not come in time or the channel broke.
  Awaited await(std::uint32_t id);
  // The first reply to come among those not yet taken whose id is `mine`.
  Awaited await_any(const std::function<bool(std::uint32_t)>& mine);
  // The reply of `id` is dropped when it comes.
  void forget(std::uint32_t id);
  // How many bytes of replies the server may have on their way at once.
  void want_window(std::size_t bytes);
  // The version exchange (the reply to INIT has no id).
  Awaited start();
  // The same, queued: its reply is taken with `take(0)`.
  void begin();

  // For a caller that waits by a loop of its own (the session loop) instead of `await`:
  // moves what can move without waiting, and fails the channel once an awaited reply is
  // past its deadline. True when bytes moved.
  bool pump(Clock::time_point now);
  // The reply to `id` once it has come.
  std::optional<sftp::ReplyPacket> take(std::uint32_t id) { return take_arrived(id); }
  // The first reply to have come among those whose id is `mine`.
  std::optional<sftp::ReplyPacket> take_first(const std::function<bool(std::uint32_t)>& mine);
  // When the oldest reply still awaited is due; nothing while none is.
  std::optional<Clock::time_point> due() const;
  // True when `pump` has something to move now.
  bool has_work_ready() const;
  // Bytes of requests not yet taken by the channel.
  std::size_t unsent() const { return out_.size() - out_start_; }
  const std::optional<SftpError>& failure() const { return failure_; }
  // Until `unbound`, every wait also ends at `deadline`, failing the channel with `text`.
  void bound(Clock::time_point deadline, std::string text);
  void unbound() { bound_.reset(); }
  // Hands the channel to a caller that ends it; the conversation sends nothing more.
  SshChannelPtr release_channel() { return std::move(channel_); }

 private:
  struct Arrived {
    std::uint64_t order;
    sftp::ReplyPacket reply;
  };
  struct Bound {
    Clock::time_point deadline;
    std::string text;
  };

  // Waits until `deadline` (the request's own) or the bound, whichever comes first.
  std::expected<void, SftpError> wait(Clock::time_point deadline);
  std::expected<void, SftpError> exchange(Clock::time_point deadline);
  bool move_bytes();
  bool flush();
  bool receive();
  void file_reply(sftp::ReplyPacket reply);
  void note_partial_progress();
  void note_sent(std::size_t bytes);
  Clock::time_point deadline_of(std::uint32_t id) const;
  Awaited failed(SftpError error);
  void break_off(std::string text);
  std::optional<sftp::ReplyPacket> take_arrived(std::uint32_t id);

  ssh_session session_;
  SshChannelPtr channel_;
  std::chrono::milliseconds limit_;
  std::uint32_t next_id_ = 1;
  std::string out_;
  std::size_t out_start_ = 0;
  sftp::ReplyReader reader_;
  std::unordered_map<std::uint32_t, Clock::time_point> outstanding_;  // id, when queued
  std::unordered_set<std::uint32_t> forgotten_;
  std::unordered_map<std::uint32_t, Arrived> arrived_;
  std::uint64_t arrivals_ = 0;
  Clock::time_point last_progress_{};
  std::size_t credited_ = 0;  // bytes of the reply coming in already counted as progress
  std::size_t sent_ = 0;      // bytes sent since the last progress they made
  std::optional<Bound> bound_;
  std::optional<SftpError> failure_;
  std::vector<char> buffer_;
  std::size_t window_ = 0;
  std::size_t since_grown_ = 0;
};

}  // namespace korvelt
