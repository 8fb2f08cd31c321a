/*
 * Reads a file in pieces of up to 64 KiB until read() reports the end, so no size is needed
 * beforehand.
 */
#include "app/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/unique_fd.h"

namespace korvelt {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      // A signal interrupted the call before any byte arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      return std::nullopt;  // EISDIR for a folder, or a read error
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace korvelt
