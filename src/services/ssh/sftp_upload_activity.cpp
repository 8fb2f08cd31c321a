/*
 * Copies a local folder tree to a remote one over libssh SFTP, one piece for each step() call. The
 * first step opens the SFTP session, checks the local folder and creates the remote root. Later
 * steps go through advance(), which continues the open file, else takes the next listed entry,
 * else lists the next pending folder. When nothing is left, the summary goes out through
 * command_.reply. A failure goes out the same way and ends the upload, leaving what was already
 * copied in place.
 */
#include "services/ssh/sftp_upload_activity.h"

#include <fcntl.h>
#include <libssh/sftp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/unique_fd.h"
#include "services/ssh/upload_paths.h"

namespace korvelt {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteBlock = 64 * 1024;
// One step writes at most this much, so a large file does not hold up the shell.
constexpr std::size_t kBytesPerStep = 1024 * 1024;

struct SftpFree {
  void operator()(sftp_session sftp) const { sftp_free(sftp); }
};
using SftpPtr = std::unique_ptr<std::remove_pointer_t<sftp_session>, SftpFree>;

struct SftpFileClose {
  void operator()(sftp_file file) const { sftp_close(file); }
};
using SftpFilePtr = std::unique_ptr<std::remove_pointer_t<sftp_file>, SftpFileClose>;

// Blocking libssh calls for the duration of one step.
class BlockingScope {
 public:
  explicit BlockingScope(ssh_session session) : session_(session) { ssh_set_blocking(session_, 1); }
  // Sets non-blocking mode whatever the mode was before, so the session is non-blocking between
  // steps.
  ~BlockingScope() { ssh_set_blocking(session_, 0); }
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  ssh_session session_;
};

std::string join_remote(const std::string& root, const std::string& relative) {
  return root.empty() ? relative : root + "/" + relative;
}

// "site/a/b.txt" gives "site/a"; a path without a slash gives an empty string, which take_entry
// reads as no folder to create.
std::string parent_of(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return slash == std::string::npos ? std::string{} : remote_path.substr(0, slash);
}

Result<std::string> read_local_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail if the path has become a link since take_entry checked its
  // type.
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

class SftpUploadActivity final : public SessionActivity {
 public:
  SftpUploadActivity(ssh_session session, SftpUploadCommand command)
      : session_(session), command_(std::move(command)) {}

  Progress step(SessionClock::time_point) override {
    BlockingScope blocking(session_);
    Result<bool> outcome = started_ ? advance() : start();
    if (!outcome) {
      // The remote file is closed before the SFTP session is freed, because sftp_close still uses
      // that session. abandon() keeps the same order.
      remote_file_.reset();
      sftp_.reset();
      command_.reply.set_value(fail(std::move(outcome.error())));
      return Progress::kFinished;
    }
    if (!*outcome) return Progress::kRunning;
    sftp_.reset();
    command_.reply.set_value(summary_);
    return Progress::kFinished;
  }

  void abandon() override {
    remote_file_.reset();
    file_.reset();
    sftp_.reset();
  }

 private:
  struct OpenFile {
    std::string remote_path;
    std::string content;
    std::size_t written = 0;
  };

  // Channel, subsystem, SFTP session, the local checks and the remote root.
  Result<bool> start() {
    started_ = true;
    ssh_channel channel = ssh_channel_new(session_);
    if (channel == nullptr || ssh_channel_open_session(channel) != SSH_OK) {
      if (channel != nullptr) ssh_channel_free(channel);
      return fail(AppError::conflict("Could not open SFTP channel: " + ssh_error_text(session_)));
    }
    if (ssh_channel_request_subsystem(channel, "sftp") == SSH_ERROR) {
      // Copied before the channel is freed, since freeing it can change the session's last error.
      const std::string detail = ssh_error_text(session_);
      ssh_channel_free(channel);
      return fail(AppError::conflict("Could not request SFTP subsystem: " + detail));
    }
    // On success the SFTP session takes over the channel and sftp_free releases it, so the later
    // failure paths do not free it themselves.
    sftp_.reset(sftp_new_channel(session_, channel));
    if (!sftp_) {
      ssh_channel_free(channel);
      return fail(AppError::conflict("Could not initialise SFTP session: " + ssh_error_text(session_)));
    }
    if (sftp_init(sftp_.get()) != SSH_OK) {
      return fail(AppError::conflict("Could not initialise SFTP session: " + ssh_error_text(session_)));
    }
    root_ = command_.request.remote_dir;
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    const fs::path& local = command_.request.local_dir;
    std::error_code error;
    // fs::status follows links, so the source folder itself may be a link, unlike the entries
    // below it.
    const auto status = fs::status(local, error);
    if (error || status.type() == fs::file_type::not_found) {
      return fail(AppError::validation("Local source directory does not exist: " + local.string()));
    }
    if (status.type() != fs::file_type::directory) {
      return fail(AppError::validation("Local source path is not a directory: " + local.string()));
    }
    // Comes after the local checks, so a bad source path creates nothing on the server.
    if (auto made = create_remote_dir_all(root_); !made) return fail(std::move(made.error()));
    pending_dirs_.push_back(local);
    return false;
  }

  // One piece of work; true when the whole tree is done.
  Result<bool> advance() {
    if (file_) return write_some();
    if (listing_.empty()) {
      if (pending_dirs_.empty()) return true;
      if (auto listed = list_next_directory(); !listed) return fail(std::move(listed.error()));
      return false;
    }
    fs::directory_entry entry = std::move(listing_.back());
    listing_.pop_back();
    if (auto done = take_entry(entry); !done) return fail(std::move(done.error()));
    return false;
  }

  Result<void> list_next_directory() {
    // The newest folder is taken first. If a listing holds folder a, file f and folder b, f is
    // uploaded first, then the contents of b, then those of a.
    const fs::path folder = pending_dirs_.back();
    pending_dirs_.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      return fail(AppError::conflict("Could not read local directory " + folder.string() + ": " + error.message()));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the check
    // below reports the error.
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
    // An entry whose type cannot be read is skipped and does not fail the upload.
    if (error) return {};
    const std::string relative = entry.path().lexically_relative(command_.request.local_dir).generic_string();
    if (relative.empty() || leaves_folder(relative)) return {};
    const std::string remote = join_remote(root_, relative);
    // Runs before the type is looked at, so an excluded folder is never queued and its whole
    // subtree is left out.
    for (const auto& pattern : command_.request.excludes) {
      if (exclude_pattern_matches(relative, pattern)) return {};
    }
    // Links are not followed, so a link back to a parent folder cannot make the walk endless.
    if (status.type() == fs::file_type::symlink) return {};
    if (status.type() == fs::file_type::directory) {
      if (auto made = create_remote_dir_all(remote); !made) return made;
      pending_dirs_.push_back(entry.path());
      return {};
    }
    // The whole file is held in memory, so its size stays fixed however many steps the writing
    // takes.
    auto content = read_local_file(entry.path());
    if (!content) return fail(std::move(content.error()));
    if (const std::string parent = parent_of(remote); !parent.empty()) {
      if (auto made = create_remote_dir_all(parent); !made) return made;
    }
    // A set file_ sends the next advance() to write_some(), so it is cleared again if the remote
    // open fails. An empty file passes through there too and is counted with 0 bytes.
    file_.emplace(OpenFile{remote, std::move(*content), 0});
    remote_file_.reset(sftp_open(sftp_.get(), remote.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!remote_file_) {
      file_.reset();
      return fail(AppError::conflict("Could not open remote file " + remote + ": " + ssh_error_text(session_)));
    }
    return {};
  }

  Result<bool> write_some() {
    std::size_t budget = kBytesPerStep;
    while (file_->written < file_->content.size() && budget > 0) {
      // With full writes a step sends 16 blocks of 64 KiB, so a 2.5 MiB file takes three steps: 1,
      // 1 and 0.5 MiB. After a short write, the next block starts at the first unsent byte.
      const std::size_t size = std::min({kWriteBlock, budget, file_->content.size() - file_->written});
      const ssize_t sent = sftp_write(remote_file_.get(), file_->content.data() + file_->written, size);
      if (sent <= 0) {
        // Copied because the reset of file_ destroys the original before the message is built.
        const std::string path = file_->remote_path;
        remote_file_.reset();
        file_.reset();
        return fail(AppError::conflict("Could not write remote file " + path + ": " + ssh_error_text(session_)));
      }
      file_->written += static_cast<std::size_t>(sent);
      budget -= std::min(budget, static_cast<std::size_t>(sent));
    }
    if (file_->written < file_->content.size()) return false;
    remote_file_.reset();  // a failed close is ignored: the file is counted
    summary_.files += 1;
    summary_.bytes += file_->content.size();
    file_.reset();
    // False even after the last file; a later advance() finds both queues empty and returns true.
    return false;
  }

  Result<void> create_remote_dir_all(const std::string& path) {
    for (const auto& level : remote_dir_prefixes(path)) {
      if (remote_exists(level)) continue;
      if (sftp_mkdir(sftp_.get(), level.c_str(), 0755) == SSH_OK) continue;
      // Saved before the second lookup, which could replace the error. That lookup accepts a
      // folder that someone else created between the first check and the mkdir.
      const std::string detail = ssh_error_text(session_);
      if (remote_exists(level)) continue;
      return fail(AppError::conflict("Could not create remote directory " + level + ": " + detail));
    }
    return {};
  }

  bool remote_exists(const std::string& path) {
    sftp_attributes attributes = sftp_stat(sftp_.get(), path.c_str());
    // Any failed stat counts as missing, and the mkdir that follows then decides.
    if (attributes == nullptr) return false;
    sftp_attributes_free(attributes);
    return true;
  }

  ssh_session session_;
  SftpUploadCommand command_;
  bool started_ = false;
  SftpPtr sftp_;
  std::string root_;
  std::vector<fs::path> pending_dirs_;
  std::vector<fs::directory_entry> listing_;
  std::optional<OpenFile> file_;
  // Declared after sftp_, so the destructor closes the file before it frees the session.
  SftpFilePtr remote_file_;
  SftpUploadSummary summary_;
};

}  // namespace

// The activity does not free the ssh_session, which must outlive it.
std::unique_ptr<SessionActivity> make_sftp_upload_activity(ssh_session session, SftpUploadCommand command) {
  return std::make_unique<SftpUploadActivity>(session, std::move(command));
}

}  // namespace korvelt
