#include "services/ssh/sftp/sftp_upload_activity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "base/unique_fd.h"
#include "services/ssh/sftp/sftp_pipelined_writer.h"
#include "services/ssh/sftp/sftp_request_sink.h"
#include "services/ssh/sftp/sftp_wire.h"
#include "services/ssh/sftp/upload_paths.h"

namespace korvelt {

namespace {

namespace fs = std::filesystem;

// Writes sent before their answers come back; a window of them keeps the link busy.
constexpr sftp::WriteWindow kWriteWindow{32 * 1024, 64};
// Requests are not built faster than the channel takes them.
constexpr std::size_t kOutboundHigh = 512 * 1024;
constexpr std::size_t kReadChunk = 32 * 1024;
// Entries are taken one after the other until a step has run this long.
constexpr auto kStepBudget = std::chrono::milliseconds(20);

std::string join_remote(const std::string& root, const std::string& relative) {
  return root.empty() ? relative : root + "/" + relative;
}

std::string parent_of(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return slash == std::string::npos ? std::string{} : remote_path.substr(0, slash);
}

Result<std::string> read_local_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string content;
  if (fd.valid()) {
    char buffer[65536];
    while (true) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0) return content;
      break;
    }
  }
  return fail(AppError::conflict("Could not read local file " + path.string() + ": " + std::strerror(errno)));
}

// Nothing here waits on the server: a request goes out and its answer is taken whenever
// a later step finds it, so a stalled server stalls only the upload.
class SftpUploadActivity final : public SessionActivity, private sftp::RequestSink {
 public:
  SftpUploadActivity(ssh_session session, SftpUploadCommand command)
      : session_(session), command_(std::move(command)) {}

  ~SftpUploadActivity() override { close_channel(); }

  Progress step(SessionClock::time_point) override {
    const auto until = SessionClock::now() + kStepBudget;
    Result<Turn> turn = Turn::kWorked;
    if (const auto& cancel = command_.cancel; cancel && cancel->load()) {
      turn = fail(AppError::conflict("SFTP upload was cancelled."));
    }
    while (turn && *turn == Turn::kWorked && SessionClock::now() < until) turn = step_once();
    if (!turn) {
      close_channel();
      command_.reply.set_value(fail(std::move(turn.error())));
      return Progress::kFinished;
    }
    if (*turn != Turn::kDone) return Progress::kRunning;
    close_channel();
    command_.reply.set_value(summary_);
    return Progress::kFinished;
  }

  bool has_work_ready() const override {
    if (channel_ && ssh_channel_poll(channel_.get(), 0) > 0) return true;
    if (stage_ != Stage::kWalking || waiting_) return false;
    if (!file_) return true;
    return file_->writer.has_room() && file_->sent < file_->content.size() && out_.size() < kOutboundHigh;
  }

  void abandon() override { close_channel(); }

 private:
  enum class Stage { kChecking, kOpening, kSubsystem, kHandshake, kWalking };
  enum class Turn { kIdle, kWorked, kDone };
  using Handler = std::function<Result<void>(const sftp::ReplyPacket&)>;

  struct Waiting {
    std::uint32_t id;
    Handler handler;
  };

  struct QueuedFile {
    std::string remote_path;
    std::string content;
  };

  struct OpenFile {
    std::string remote_path;
    std::string content;
    sftp::PipelinedWriter writer;
    std::size_t sent = 0;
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
    auto moved = pump();
    if (!moved) return fail(std::move(moved.error()));
    bool answered = false;
    while (auto reply = reader_.next()) {
      answered = true;
      if (auto taken = take_reply(*reply); !taken) return fail(std::move(taken.error()));
    }
    if (reader_.broken()) return fail(AppError::conflict("The SFTP server sent a message that could not be read."));
    if (stage_ != Stage::kWalking) return *moved || answered ? Turn::kWorked : Turn::kIdle;
    auto advanced = advance();
    if (!advanced) return fail(std::move(advanced.error()));
    if (*advanced == Turn::kDone) return Turn::kDone;
    return *moved || answered || *advanced == Turn::kWorked ? Turn::kWorked : Turn::kIdle;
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
    if (!channel_) channel_.reset(ssh_channel_new(session_));
    if (!channel_) return fail(AppError::conflict("Could not open SFTP channel: " + ssh_error_text(session_)));
    const int rc = ssh_channel_open_session(channel_.get());
    if (rc == SSH_AGAIN) return Turn::kIdle;
    if (rc != SSH_OK) {
      channel_.reset();
      return fail(AppError::conflict("Could not open SFTP channel: " + channel_open_error_text(session_)));
    }
    stage_ = Stage::kSubsystem;
    return Turn::kWorked;
  }

  Result<Turn> request_subsystem() {
    const int rc = ssh_channel_request_subsystem(channel_.get(), "sftp");
    if (rc == SSH_AGAIN) return Turn::kIdle;
    if (rc != SSH_OK) return fail(AppError::conflict("Could not request SFTP subsystem: " + ssh_error_text(session_)));
    stage_ = Stage::kHandshake;
    out_ += sftp::init_request();
    return Turn::kWorked;
  }

  // Sends what the window takes and reads what has arrived; true when bytes moved.
  Result<bool> pump() {
    bool moved = false;
    while (!out_.empty()) {
      const std::uint32_t window = ssh_channel_window_size(channel_.get());
      if (window == 0) break;
      const auto size = static_cast<std::uint32_t>(std::min<std::size_t>({out_.size(), window, kReadChunk}));
      const int written = ssh_channel_write(channel_.get(), out_.data(), size);
      if (written < 0) return fail(AppError::conflict("Could not send to the SFTP server: " + ssh_error_text(session_)));
      if (written == 0) break;
      out_.erase(0, static_cast<std::size_t>(written));
      moved = true;
    }
    char buffer[kReadChunk];
    while (true) {
      const int got = ssh_channel_read_nonblocking(channel_.get(), buffer, sizeof buffer, 0);
      if (got < 0) return fail(AppError::conflict("Could not read from the SFTP server: " + ssh_error_text(session_)));
      if (got == 0) break;
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      moved = true;
    }
    if (!moved && (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()))) {
      return fail(AppError::conflict("The SFTP server closed the channel before the upload was done."));
    }
    return moved;
  }

  Result<void> take_reply(const sftp::ReplyPacket& reply) {
    if (stage_ == Stage::kHandshake) {
      if (reply.type != static_cast<std::uint8_t>(sftp::Reply::kVersion)) {
        return fail(AppError::conflict("Could not initialise SFTP session: unexpected reply"));
      }
      stage_ = Stage::kWalking;
      return {};
    }
    if (file_ && file_->writer.take(reply)) {
      const auto& failure = file_->writer.failure();
      if (!failure) return {};
      return fail(AppError::conflict("Could not write remote file " + file_->remote_path + ": " + failure->message));
    }
    if (!waiting_ || waiting_->id != reply.id) return {};  // an answer nobody waits for
    Handler handler = std::move(waiting_->handler);
    waiting_.reset();
    return handler(reply);
  }

  void send(std::uint32_t, std::string request) override { out_ += request; }

  void ask(std::string request, std::uint32_t id, Handler handler) {
    send(id, std::move(request));
    waiting_ = Waiting{id, std::move(handler)};
  }

  std::uint32_t new_id() override { return next_id_++; }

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
    const auto is_attrs = [](const sftp::ReplyPacket& reply) {
      return reply.type == static_cast<std::uint8_t>(sftp::Reply::kAttrs);
    };
    const auto stat_id = new_id();
    ask(sftp::stat_request(stat_id, level), stat_id, [this, level, is_attrs](const sftp::ReplyPacket& reply) -> Result<void> {
      if (is_attrs(reply)) {
        level_exists();
        return {};
      }
      const auto mkdir_id = new_id();
      ask(sftp::mkdir_request(mkdir_id, level, sftp::kNewFolderMode), mkdir_id,
          [this, level, is_attrs](const sftp::ReplyPacket& made) -> Result<void> {
            const auto status = sftp::read_status(made);
            if (status.code == sftp::kStatusOk) {
              level_exists();
              return {};
            }
            const auto again_id = new_id();
            ask(sftp::stat_request(again_id, level), again_id,
                [this, level, is_attrs, status](const sftp::ReplyPacket& seen) -> Result<void> {
                  if (!is_attrs(seen)) {
                    return fail(AppError::conflict("Could not create remote directory " + level + ": " + status.message));
                  }
                  level_exists();
                  return {};
                });
            return {};
          });
      return {};
    });
  }

  void open_queued_file() {
    QueuedFile queued = std::move(*queued_file_);
    queued_file_.reset();
    const auto id = new_id();
    const std::string path = queued.remote_path;
    ask(sftp::open_for_write_request(id, path, sftp::kNewFileMode), id,
        [this, queued = std::move(queued)](const sftp::ReplyPacket& reply) mutable -> Result<void> {
          auto handle = sftp::read_handle(reply);
          if (!handle) {
            return fail(AppError::conflict("Could not open remote file " + queued.remote_path + ": " +
                                           sftp::read_status(reply).message));
          }
          file_.emplace(OpenFile{std::move(queued.remote_path), std::move(queued.content),
                                 sftp::PipelinedWriter(std::move(*handle), kWriteWindow), 0});
          return {};
        });
  }

  // Keeps a window of writes out; once all are answered the file is closed and counted.
  Result<Turn> write_more() {
    std::size_t sent = 0;
    if (out_.size() < kOutboundHigh) {
      const std::string_view rest = std::string_view(file_->content).substr(file_->sent);
      sent = file_->writer.offer(rest.substr(0, kOutboundHigh - out_.size()), *this);
      file_->sent += sent;
    }
    if (file_->sent < file_->content.size() || !file_->writer.settled()) return sent > 0 ? Turn::kWorked : Turn::kIdle;
    const auto id = new_id();
    const std::uint64_t bytes = file_->content.size();
    ask(sftp::close_request(id, file_->writer.handle()), id, [this, bytes](const sftp::ReplyPacket&) -> Result<void> {
      // A failed close is ignored: every byte was acknowledged, the file is counted.
      summary_.files += 1;
      summary_.bytes += bytes;
      return {};
    });
    file_.reset();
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
    auto content = read_local_file(entry.path());
    if (!content) return fail(std::move(content.error()));
    if (const std::string parent = parent_of(remote); !parent.empty()) queue_remote_dirs(parent);
    queued_file_.emplace(QueuedFile{remote, std::move(*content)});
    return {};
  }

  void close_channel() {
    if (!channel_) return;
    if (ssh_channel_is_open(channel_.get())) {
      ssh_channel_send_eof(channel_.get());
      ssh_channel_close(channel_.get());
    }
    channel_.reset();
  }

  ssh_session session_;
  SftpUploadCommand command_;
  Stage stage_ = Stage::kChecking;
  SshChannelPtr channel_;
  std::string out_;
  sftp::ReplyReader reader_;
  std::uint32_t next_id_ = 1;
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

std::unique_ptr<SessionActivity> make_sftp_upload_activity(ssh_session session, SftpUploadCommand command) {
  return std::make_unique<SftpUploadActivity>(session, std::move(command));
}

}  // namespace korvelt
