#include "services/ssh/sftp/sftp_upload_activity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "base/local_file_error.h"
#include "base/unique_fd.h"
#include "services/ssh/channel_closing.h"
#include "services/ssh/sftp/sftp_pipelined_writer.h"
#include "services/ssh/sftp/sftp_replies.h"
#include "services/ssh/sftp/sftp_request_channel.h"
#include "services/ssh/sftp/sftp_transfer_sizes.h"
#include "services/ssh/sftp/sftp_wire.h"
#include "services/ssh/sftp/upload_paths.h"

namespace korvelt {

namespace {

namespace fs = std::filesystem;

// Requests are not built faster than the channel takes them.
constexpr std::size_t kOutboundHigh = 512 * 1024;
// A file is read from disk in pieces of this size, as its writes go out.
constexpr std::size_t kFileChunk = 256 * 1024;
// Entries are taken one after the other until a step has run this long.
constexpr auto kStepBudget = std::chrono::milliseconds(20);

std::string join_remote(const std::string& root, const std::string& relative) {
  return root.empty() ? relative : root + "/" + relative;
}

std::string parent_of(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return slash == std::string::npos ? std::string{} : remote_path.substr(0, slash);
}

// The upload's own sentence, a CONFLICT like its other failures.
AppError local_read_error(const LocalFileError& error) {
  return AppError::conflict("Could not read local file " + error.path.string() + ": " + error.description());
}

bool is_attrs(const sftp::ReplyPacket& reply) { return reply.type == static_cast<std::uint8_t>(sftp::Reply::kAttrs); }

// The upload speaks through the same request channel as the file commands, but never
// waits on it: each step moves what can move and takes the answers that have come, so a
// stalled server stalls only the upload, until the request limit ends it.
class SftpUploadActivity final : public SessionActivity {
 public:
  SftpUploadActivity(SessionLoopAccess& loop, SftpUploadCommand command, std::chrono::milliseconds request_limit)
      : loop_(loop), session_(loop.session()), command_(std::move(command)), request_limit_(request_limit) {}

  ~SftpUploadActivity() override { close_channel(); }

  Progress step(SessionClock::time_point now) override {
    const auto until = SessionClock::now() + kStepBudget;
    Result<Turn> turn = Turn::kWorked;
    if (cancel_requested()) {
      turn = fail(AppError::conflict("SFTP upload was cancelled."));
    }
    while (turn && *turn == Turn::kWorked && SessionClock::now() < until) turn = step_once();
    if (!turn) {
      end_channel(now);
      command_.reply.set_value(fail(std::move(turn.error())));
      return Progress::kFinished;
    }
    if (*turn != Turn::kDone) return Progress::kRunning;
    end_channel(now);
    command_.reply.set_value(summary_);
    return Progress::kFinished;
  }

  std::optional<SessionClock::time_point> wake_at() const override {
    return conversation_ ? conversation_->due() : std::nullopt;
  }

  bool has_work_ready() const override {
    if (!conversation_) return stage_ == Stage::kChecking;
    if (conversation_->has_work_ready()) return true;
    if (stage_ != Stage::kWalking || waiting_) return false;
    if (!file_) return true;
    return file_->writer.has_room() && !file_->sent_all() && conversation_->unsent() < kOutboundHigh;
  }

  void abandon() override { close_channel(); }

  bool cancel_requested() const override { return command_.cancel && command_.cancel->load(); }

 private:
  enum class Stage { kChecking, kOpening, kSubsystem, kHandshake, kWalking };
  enum class Turn { kIdle, kWorked, kDone };
  using Handler = std::function<Result<void>(sftp::ReplyPacket)>;

  // The one request whose answer decides what comes next, and what a failure of it is.
  struct Waiting {
    std::uint32_t id;
    std::string context;
    Handler handler;
  };

  struct QueuedFile {
    std::string remote_path;
    fs::path local_path;
    UniqueFd fd;
  };

  // A file on its way: read from disk a piece at a time as the writer takes it.
  struct OpenFile {
    std::string remote_path;
    fs::path local_path;
    UniqueFd fd;
    sftp::PipelinedWriter writer;
    std::string piece{};
    std::size_t piece_sent = 0;
    bool at_end = false;
    std::uint64_t bytes = 0;

    bool sent_all() const { return at_end && piece_sent == piece.size(); }
  };

  Result<Turn> step_once() {
    switch (stage_) {
      case Stage::kChecking:
        return check_local();
      case Stage::kOpening:
        return open_channel();
      case Stage::kSubsystem:
        return request_subsystem();
      case Stage::kHandshake:
      case Stage::kWalking:
        break;
    }
    const bool moved = conversation_->pump(SftpRequestChannel::Clock::now());
    if (const auto& failure = conversation_->failure()) return fail(sftp_upload_error(failing_context(), *failure));
    auto answered = take_answers();
    if (!answered) return fail(std::move(answered.error()));
    if (stage_ != Stage::kWalking) return moved || *answered ? Turn::kWorked : Turn::kIdle;
    auto advanced = advance();
    if (!advanced) return fail(std::move(advanced.error()));
    if (*advanced == Turn::kDone) return Turn::kDone;
    return moved || *answered || *advanced == Turn::kWorked ? Turn::kWorked : Turn::kIdle;
  }

  std::string failing_context() const {
    if (waiting_) return waiting_->context;
    if (file_) return "Could not write remote file " + file_->remote_path;
    return "The SFTP upload failed";
  }

  Result<Turn> check_local() {
    const fs::path& local = command_.request.local_dir;
    std::error_code error;
    const auto status = fs::status(local, error);
    if (error || status.type() == fs::file_type::not_found) {
      return fail(AppError::validation("Local source directory does not exist: " + local.string()));
    }
    if (status.type() != fs::file_type::directory) {
      return fail(AppError::validation("Local source path is not a directory: " + local.string()));
    }
    root_ = command_.request.remote_dir;
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    queue_remote_dirs(root_);
    pending_dirs_.push_back(local);
    stage_ = Stage::kOpening;
    return Turn::kWorked;
  }

  Result<Turn> open_channel() {
    if (!opening_) opening_.reset(ssh_channel_new(session_));
    if (!opening_) return fail(AppError::conflict("Could not open SFTP channel: " + ssh_error_text(session_)));
    const int rc = ssh_channel_open_session(opening_.get());
    if (rc == SSH_AGAIN) return Turn::kIdle;
    if (rc != SSH_OK) {
      opening_.reset();
      return fail(AppError::conflict("Could not open SFTP channel: " + channel_open_error_text(session_)));
    }
    stage_ = Stage::kSubsystem;
    return Turn::kWorked;
  }

  Result<Turn> request_subsystem() {
    const int rc = ssh_channel_request_subsystem(opening_.get(), "sftp");
    if (rc == SSH_AGAIN) return Turn::kIdle;
    if (rc != SSH_OK) return fail(AppError::conflict("Could not request SFTP subsystem: " + ssh_error_text(session_)));
    conversation_ = std::make_unique<SftpRequestChannel>(session_, std::move(opening_), request_limit_);
    conversation_->begin();
    waiting_ = Waiting{0, "Could not initialise SFTP session", [this](sftp::ReplyPacket reply) { return take_version(reply); }};
    stage_ = Stage::kHandshake;
    return Turn::kWorked;
  }

  // The server's limits, when it announces them, bound the writes as they bound the file
  // commands' writes.
  Result<void> take_version(const sftp::ReplyPacket& reply) {
    const auto version = sftp::read_version(reply);
    if (!version) return fail(AppError::conflict("Could not initialise SFTP session: unexpected reply"));
    if (!version->announces(sftp::kLimitsExtension, "1")) {
      stage_ = Stage::kWalking;
      return {};
    }
    ask(sftp::limits_request, "Could not initialise SFTP session", [this](sftp::ReplyPacket limits) -> Result<void> {
      if (const auto announced = sftp::read_limits(limits)) sizes_ = sftp::sizes_within(*announced);
      stage_ = Stage::kWalking;
      return {};
    });
    return {};
  }

  // Takes every answer that has come: the open file's writes, then the awaited request's
  // (whose handler may ask the next one). True when any came.
  Result<bool> take_answers() {
    bool any = false;
    while (file_) {
      auto reply = conversation_->take_first([this](std::uint32_t id) { return file_->writer.awaits(id); });
      if (!reply) break;
      any = true;
      file_->writer.take(*reply);
      if (const auto& failure = file_->writer.failure()) {
        return fail(sftp_upload_error("Could not write remote file " + file_->remote_path, sftp::status_error(failure->code)));
      }
    }
    while (waiting_) {
      auto reply = conversation_->take(waiting_->id);
      if (!reply) break;
      any = true;
      Handler handler = std::move(waiting_->handler);
      waiting_.reset();
      if (auto handled = handler(std::move(*reply)); !handled) return fail(std::move(handled.error()));
    }
    return any;
  }

  template <typename Build>
  void ask(Build build, std::string context, Handler handler) {
    const std::uint32_t id = conversation_->new_id();
    conversation_->send(id, build(id));
    waiting_ = Waiting{id, std::move(context), std::move(handler)};
  }

  // One piece of work while nothing is awaited; kDone when the whole tree is there.
  Result<Turn> advance() {
    if (waiting_) return Turn::kIdle;
    if (file_) return write_more();
    if (!dir_levels_.empty()) {
      ensure_front_level();
      return Turn::kWorked;
    }
    if (queued_file_) {
      open_queued_file();
      return Turn::kWorked;
    }
    if (listing_.empty()) {
      if (pending_dirs_.empty()) return Turn::kDone;
      if (auto listed = list_next_directory(); !listed) return fail(std::move(listed.error()));
      return Turn::kWorked;
    }
    fs::directory_entry entry = std::move(listing_.back());
    listing_.pop_back();
    if (auto done = take_entry(entry); !done) return fail(std::move(done.error()));
    return Turn::kWorked;
  }

  // Folders seen or made once are not asked about again: each file would otherwise cost a
  // round trip per level of its path.
  void queue_remote_dirs(const std::string& path) {
    for (auto& level : remote_dir_prefixes(path)) {
      if (!known_dirs_.contains(level)) dir_levels_.push_back(std::move(level));
    }
  }

  void level_exists() {
    known_dirs_.insert(dir_levels_.front());
    dir_levels_.pop_front();
  }

  // Stat, else make it, else stat once more (another client may have made it meanwhile).
  void ensure_front_level() {
    const std::string level = dir_levels_.front();
    if (known_dirs_.contains(level)) {
      dir_levels_.pop_front();
      return;
    }
    const std::string context = "Could not create remote directory " + level;
    ask([&](std::uint32_t id) { return sftp::stat_request(id, level); }, context,
        [this, level, context](sftp::ReplyPacket seen) -> Result<void> {
          if (is_attrs(seen)) {
            level_exists();
            return {};
          }
          ask([&](std::uint32_t id) { return sftp::mkdir_request(id, level, sftp::kNewFolderMode); }, context,
              [this, level, context](sftp::ReplyPacket made) -> Result<void> {
                const auto status = sftp::read_status(made);
                if (status.code == sftp::kStatusOk) {
                  level_exists();
                  return {};
                }
                const SftpError refused = sftp::status_error(status.code);
                ask([&](std::uint32_t id) { return sftp::stat_request(id, level); }, context,
                    [this, context, refused](sftp::ReplyPacket again) -> Result<void> {
                      if (!is_attrs(again)) return fail(sftp_upload_error(context, refused));
                      level_exists();
                      return {};
                    });
                return {};
              });
          return {};
        });
  }

  void open_queued_file() {
    auto queued = std::make_shared<QueuedFile>(std::move(*queued_file_));
    queued_file_.reset();
    const std::string context = "Could not open remote file " + queued->remote_path;
    ask([&](std::uint32_t id) { return sftp::open_for_write_request(id, queued->remote_path, sftp::kNewFileMode); },
        context, [this, queued, context](sftp::ReplyPacket reply) -> Result<void> {
          auto handle = sftp::handle_of(sftp::Awaited(std::move(reply)));
          if (!handle) return fail(sftp_upload_error(context, handle.error()));
          file_.emplace(OpenFile{.remote_path = std::move(queued->remote_path),
                                 .local_path = std::move(queued->local_path),
                                 .fd = std::move(queued->fd),
                                 .writer = sftp::PipelinedWriter(std::move(*handle), sizes_.write_window())});
          return {};
        });
  }

  // The next piece of the local file, once the last one has gone out.
  Result<void> read_piece(OpenFile& file) {
    file.piece.resize(kFileChunk);
    while (true) {
      const ssize_t got = ::read(file.fd.get(), file.piece.data(), file.piece.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(local_read_error(LocalFileError::from_last_errno(file.local_path)));
      file.piece.resize(static_cast<std::size_t>(got));
      file.piece_sent = 0;
      file.at_end = got == 0;
      return {};
    }
  }

  // Keeps a window of writes out; once all are answered the file is closed and counted.
  Result<Turn> write_more() {
    OpenFile& file = *file_;
    bool sent = false;
    while (!file.sent_all() && file.writer.has_room() && conversation_->unsent() < kOutboundHigh) {
      if (file.piece_sent == file.piece.size()) {
        if (auto read = read_piece(file); !read) return fail(std::move(read.error()));
        continue;
      }
      const std::string_view rest = std::string_view(file.piece).substr(file.piece_sent);
      const std::size_t taken = file.writer.offer(rest.substr(0, kOutboundHigh - conversation_->unsent()), *conversation_);
      if (taken == 0) break;
      file.piece_sent += taken;
      file.bytes += taken;
      sent = true;
    }
    if (!file.sent_all() || !file.writer.settled()) return sent ? Turn::kWorked : Turn::kIdle;
    const std::uint64_t bytes = file.bytes;
    const std::string handle = file.writer.handle();
    std::string context = "Could not close remote file " + file.remote_path;
    file_.reset();
    ask([&](std::uint32_t id) { return sftp::close_request(id, handle); }, std::move(context),
        [this, bytes](sftp::ReplyPacket) -> Result<void> {
          // A failed close is ignored: every byte was acknowledged, the file is counted.
          summary_.files += 1;
          summary_.bytes += bytes;
          return {};
        });
    return Turn::kWorked;
  }

  Result<void> list_next_directory() {
    const fs::path folder = pending_dirs_.back();
    pending_dirs_.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      return fail(AppError::conflict("Could not read local directory " + folder.string() + ": " + error.message()));
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      listing_.push_back(*it);
    }
    if (error) return fail(AppError::conflict("read_dir failed: " + error.message()));
    // Entries are taken from the back; keep the order the system listed them in.
    std::reverse(listing_.begin(), listing_.end());
    return {};
  }

  Result<void> take_entry(const fs::directory_entry& entry) {
    std::error_code error;
    const auto status = entry.symlink_status(error);
    if (error) return {};
    const std::string relative = entry.path().lexically_relative(command_.request.local_dir).generic_string();
    if (relative.empty() || leaves_folder(relative)) return {};
    const std::string remote = join_remote(root_, relative);
    for (const auto& pattern : command_.request.excludes) {
      if (exclude_pattern_matches(relative, pattern, status.type() == fs::file_type::directory)) return {};
    }
    if (status.type() == fs::file_type::symlink) return {};
    if (status.type() == fs::file_type::directory) {
      queue_remote_dirs(remote);
      pending_dirs_.push_back(entry.path());
      return {};
    }
    // Never waits to open: a pipe with no writer reads as empty, rather than holding the session.
    UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(local_read_error(LocalFileError::from_last_errno(entry.path())));
    if (const std::string parent = parent_of(remote); !parent.empty()) queue_remote_dirs(parent);
    queued_file_.emplace(QueuedFile{remote, entry.path(), std::move(fd)});
    return {};
  }

  // Ends the channel beside the next commands, our close after the server's: a cancel or a
  // failure leaves writes in flight, and a late answer to them must not meet a closed channel.
  void end_channel(SessionClock::time_point now) {
    SshChannelPtr channel = conversation_ ? conversation_->release_channel() : std::move(opening_);
    if (channel && ssh_channel_is_open(channel.get())) {
      loop_.add_activity(make_channel_closing(std::move(channel), now + kChannelCloseWait));
    }
    close_channel();
  }

  // The session is ending: the connection's own goodbye follows.
  void close_channel() {
    file_.reset();
    waiting_.reset();
    conversation_.reset();  // sends its end of file and close without waiting
    if (opening_ && ssh_channel_is_open(opening_.get())) {
      ssh_channel_send_eof(opening_.get());
      ssh_channel_close(opening_.get());
    }
    opening_.reset();
  }

  SessionLoopAccess& loop_;
  ssh_session session_;
  SftpUploadCommand command_;
  std::chrono::milliseconds request_limit_;
  Stage stage_ = Stage::kChecking;
  SshChannelPtr opening_;  // until the subsystem starts; the conversation owns it then
  std::unique_ptr<SftpRequestChannel> conversation_;
  sftp::TransferSizes sizes_;
  std::optional<Waiting> waiting_;
  std::string root_;
  std::set<std::string> known_dirs_;
  std::deque<std::string> dir_levels_;
  std::vector<fs::path> pending_dirs_;
  std::vector<fs::directory_entry> listing_;
  std::optional<QueuedFile> queued_file_;
  std::optional<OpenFile> file_;
  SftpUploadSummary summary_;
};

}  // namespace

std::unique_ptr<SessionActivity> make_sftp_upload_activity(SessionLoopAccess& loop, SftpUploadCommand command,
                                                           std::chrono::milliseconds request_limit) {
  return std::make_unique<SftpUploadActivity>(loop, std::move(command), request_limit);
}

}  // namespace korvelt
