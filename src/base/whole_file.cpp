#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/unique_fd.h"

namespace korvelt {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  // Not blocking, so a pipe without a writer cannot hold the open; only plain files are
  // read, so a device behind the name cannot feed bytes without end.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // EISDIR for a folder, or a read error
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<void, FileWriteFailure> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  constexpr std::size_t kChunk = 8192;
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  auto failure = [](bool opening) {
    return std::unexpected(FileWriteFailure{opening, std::generic_category().message(errno)});
  };
  if (!fd.valid()) return failure(true);
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd.get(), bytes.data(), std::min(bytes.size(), kChunk));
    if (put < 0) {
      if (errno == EINTR) continue;
      return failure(false);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace korvelt
