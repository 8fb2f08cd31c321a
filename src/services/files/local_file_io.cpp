#include "services/files/local_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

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

int LocalTargetFile::create(const std::filesystem::path& path) {
  fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  return fd_.valid() ? 0 : errno;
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
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace korvelt
