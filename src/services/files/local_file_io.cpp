#include "services/files/local_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/clock.h"

namespace korvelt {

int LocalSourceFile::open(const std::filesystem::path& path) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd_.valid()) return errno;
  struct stat info{};
  if (::fstat(fd_.get(), &info) != 0) return errno;
  // A pipe or device could block or never end: only plain files are copied.
  if (!S_ISREG(info.st_mode)) {
    fd_.reset();
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  }
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

long LocalSourceFile::read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(fd_.get(), buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool LocalSourceFile::same_file_as(const std::filesystem::path& other) const {
  struct stat mine{};
  struct stat theirs{};
  if (::fstat(fd_.get(), &mine) != 0 || ::stat(other.c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

LocalTargetFile::~LocalTargetFile() { discard(); }

void LocalTargetFile::discard() {
  fd_.reset();
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

int LocalTargetFile::create(const std::filesystem::path& path) {
  discard();
  struct stat existing{};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) return ELOOP;
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (::access(path.c_str(), W_OK) != 0) return errno;  // a file we may not change stays so
  }
  const std::filesystem::path folder = path.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temporary = folder / (".korvelt-partial-" + new_uuid());
    fd_.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd_.valid()) {
      target_ = path;
      temporary_ = std::move(temporary);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int LocalTargetFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

int LocalTargetFile::finish() {
  const int fd = fd_.release();
  if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    return error;
  }
  temporary_.clear();
  return 0;
}

}  // namespace korvelt
