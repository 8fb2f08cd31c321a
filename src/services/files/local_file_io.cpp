#include "services/files/local_file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <fstream>
#include <string>

#include "services/files/partial_files.h"

namespace korvelt {

namespace {

LocalFileResult<void> outcome_at(int error, const std::filesystem::path& path) {
  if (error == 0) return {};
  return std::unexpected(LocalFileError::from_errno(error, path));
}

}  // namespace

LocalFileResult<void> LocalSourceFile::open(const std::filesystem::path& path) {
  path_ = path;
  return outcome_at(open_plain(path), path_);
}

int LocalSourceFile::open_plain(const std::filesystem::path& path) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd_.valid()) return errno;
  if (::fstat(fd_.get(), &info_) != 0) return errno;
  // A pipe or device could block or never end: only plain files are copied.
  if (!S_ISREG(info_.st_mode)) {
    fd_.reset();
    return S_ISDIR(info_.st_mode) ? EISDIR : EINVAL;
  }
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

LocalFileResult<std::size_t> LocalSourceFile::read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(fd_.get(), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(LocalFileError::from_last_errno(path_));
  }
}

namespace {

// What a newly created file would get: 0666 less the process's umask.
// Read each time: setting it to look would race with other threads' files.
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// An unnamed file is linked in through /proc; without it, a named one serves.
bool can_link_unnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

int copy_whole(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return errno;
  std::string buffer(128 * 1024, '\0');
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (const int error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return error;
  }
}

}  // namespace

LocalTargetFile::~LocalTargetFile() { discard(); }

void LocalTargetFile::discard() {
  fd_.reset();
  marked_ = false;
  if (temporary_.empty()) return;
  ::unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
}

LocalFileResult<void> LocalTargetFile::outcome(int error) const { return outcome_at(error, path_); }

LocalFileResult<void> LocalTargetFile::create(const std::filesystem::path& path) {
  const std::filesystem::path folder_path = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return outcome_at(errno, folder_path);
  return create_in(folder.get(), folder_path, path.filename().string());
}

LocalFileResult<void> LocalTargetFile::create_in(int folder, const std::filesystem::path& folder_path,
                                                 const std::string& name, const struct stat* source) {
  path_ = folder_path / name;
  return outcome(start_in(folder, folder_path, name, source));
}

int LocalTargetFile::start_in(int folder, const std::filesystem::path& folder_path, const std::string& name,
                              const struct stat* source) {
  discard();
  previous_.reset();
  way_ = Way::kReplace;
  folder_.reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!folder_.valid()) return errno;
  struct stat existing{};
  if (::fstatat(folder_.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return ELOOP;
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (source && source->st_dev == existing.st_dev && source->st_ino == existing.st_ino) return EEXIST;
    if (::faccessat(folder_.get(), name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;  // a file we may not change stays so
    }
    previous_ = existing;
  }
  remove_stale_partial_files_once(folder_.get(), folder_path, options_.stale_after);
  target_ = name;
  const int error = open_temporary();
  if (error == 0) {
    if (!previous_ && temporary_.empty()) way_ = Way::kNew;
    // Replacing one name of a hard-linked file would part it from the others.
    if (previous_ && previous_->st_nlink > 1) way_ = Way::kFillIn;
    return 0;
  }
  if (!previous_ || !is_permission_error(error)) return error;
  // No temporary beside it, but the file itself may be written.
  fd_.reset(::openat(folder_.get(), name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!fd_.valid()) return errno;
  way_ = Way::kInPlace;
  return 0;
}

// A named one is 0600 while it is written, and locked, which tells a later run that its
// writer still lives. An unnamed one has no name to find it by: a new file's is made with
// its final mode (0666 less the umask), as any new file.
int LocalTargetFile::open_temporary() {
  if (options_.unnamed && can_link_unnamed()) {
    fd_.reset(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, previous_ ? 0600 : 0666));
    if (fd_.valid()) return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temporary = new_partial_file_name();
    fd_.reset(::openat(folder_.get(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd_.valid()) {
      temporary_ = std::move(temporary);
      if (const int error = lock_temporary()) return error;
      marked_ = mark_partial_file(fd_.get()) == 0;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The stale sweep of another run removes only a marked temporary that is not locked, so
// one that cannot be locked is not used. Where the file system keeps no mark, a crash
// leaves the named temporary for the user: the sweep never guesses from a name alone.
int LocalTargetFile::lock_temporary() {
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return 0;
  const int error = errno;
  discard();
  return error;
}

LocalFileResult<void> LocalTargetFile::write(std::string_view bytes) { return outcome(write_all(fd_.get(), bytes)); }

LocalFileResult<void> LocalTargetFile::finish() { return outcome(put_finished()); }

int LocalTargetFile::put_finished() {
  int error = 0;
  switch (way_) {
    case Way::kInPlace: break;
    // A new name had nothing to lose and is not waited for.
    case Way::kNew: error = link_in(target_); break;
    case Way::kFillIn: error = fill_in(); break;
    case Way::kReplace:
      // On disk before it takes an existing file's place, so a crash cannot leave the
      // name empty.
      if (previous_ && ::fsync(fd_.get()) != 0) error = errno;
      if (error == 0) error = put_in_place();
      break;
  }
  discard();
  return error;
}

// The owner first: a change of owner drops the set-id bits that a mode would carry.
int LocalTargetFile::take_over_attributes() {
  if (!previous_) return ::fchmod(fd_.get(), new_file_mode()) == 0 ? 0 : errno;
  if (::fchown(fd_.get(), previous_->st_uid, previous_->st_gid) != 0) {
    (void)::fchown(fd_.get(), static_cast<uid_t>(-1), previous_->st_gid);  // the group, where we belong to it
  }
  return ::fchmod(fd_.get(), previous_->st_mode & 0777) == 0 ? 0 : errno;
}

// Gives the unnamed file `name` in the folder; EEXIST when the name is taken, which is
// then left as it is.
int LocalTargetFile::link_in(const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return errno;
  return ::linkat(fd_.get(), "", folder_.get(), name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int LocalTargetFile::put_in_place() {
  if (const int error = take_over_attributes()) return error;
  if (temporary_.empty()) {
    std::string named = new_partial_file_name();
    if (const int error = link_in(named)) return error;
    temporary_ = std::move(named);
  }
  if (marked_) unmark_partial_file(fd_.get());  // the finished file is no temporary
  if (const int error = rename_temporary()) return error;
  temporary_.clear();
  return 0;
}

// Over the file that was looked at; a name that held nothing is not taken from whoever
// took it meanwhile (EEXIST), where the file system can tell.
int LocalTargetFile::rename_temporary() {
  const char* from = temporary_.c_str();
  const char* to = target_.c_str();
  if (!previous_) {
    if (::renameat2(folder_.get(), from, folder_.get(), to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  return ::renameat(folder_.get(), from, folder_.get(), to) == 0 ? 0 : errno;
}

int LocalTargetFile::fill_in() {
  UniqueFd target(::openat(folder_.get(), target_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!target.valid()) return errno;
  if (const int error = copy_whole(fd_.get(), target.get())) return error;
  if (::fsync(target.get()) != 0) return errno;
  return ::close(target.release()) == 0 ? 0 : errno;
}

}  // namespace korvelt
