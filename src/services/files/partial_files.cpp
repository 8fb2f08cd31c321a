/*
 * Names and marks the temporary files of local copies and clears away abandoned ones. A cleanup
 * lists a folder, filters by name, then opens each candidate and tests owner, link count, mark,
 * age and lock before unlinking it. Files that fail a test or cannot be opened are left alone,
 * without an error.
 */
#include "services/files/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "base/clock.h"
#include "base/unique_fd.h"

namespace korvelt {

namespace {

// Folders already looked at; forgotten all at once when full, which costs a look again.
constexpr std::size_t kMostRemembered = 4096;
constexpr const char* kPartialMark = "user.korvelt.partial";

// The buffer holds one byte, so a missing attribute or a longer value makes the call fail, and
// only the exact value "1" passes.
bool is_marked(int fd) {
  char value = 0;
  return ::fgetxattr(fd, kPartialMark, &value, 1) == 1 && value == '1';
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool remove_if_stale(int folder, const char* name, std::chrono::seconds stale_after) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with such a name, and O_NOFOLLOW refuses a
  // link. The later checks use this descriptor, so they all concern one file.
  UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat info{};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1 || !is_marked(file.get())) {
    return false;
  }
  const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
  if (std::chrono::system_clock::now() - changed < stale_after) return false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its copy still runs
  struct stat now{};
  // The name may have come to mean another file since the open, and unlinkat works by name, so
  // device and inode are compared once more.
  if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_inode(now, info)) return false;
  return ::unlinkat(folder, name, 0) == 0;
}

}  // namespace

std::string new_partial_file_name() { return std::string(kPartialFilePrefix) + new_uuid(); }

int mark_partial_file(int fd) { return ::fsetxattr(fd, kPartialMark, "1", 1, 0) == 0 ? 0 : errno; }

void unmark_partial_file(int fd) { (void)::fremovexattr(fd, kPartialMark); }

bool is_partial_file_name(std::string_view name) {
  return name.starts_with(kPartialFilePrefix) && is_uuid_text(name.substr(kPartialFilePrefix.size()));
}

namespace {

std::size_t remove_stale_in(int folder, std::chrono::seconds stale_after) {
  // Opening "." gives the listing its own descriptor and read position. closedir closes that one,
  // and the caller's `folder` stays open.
  const int listed_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed_fd < 0) return 0;
  DIR* listing = ::fdopendir(listed_fd);
  if (listing == nullptr) {
    ::close(listed_fd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_partial_file_name(entry->d_name) && remove_if_stale(listed_fd, entry->d_name, stale_after)) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace

std::size_t remove_stale_partial_files(const std::filesystem::path& folder, std::chrono::seconds stale_after) {
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder_fd.valid() ? remove_stale_in(folder_fd.get(), stale_after) : 0;
}

void remove_stale_partial_files_once(int folder, const std::filesystem::path& path, std::chrono::seconds stale_after) {
  static std::mutex guard;
  static std::unordered_set<std::string> seen;
  {
    std::lock_guard lock(guard);
    if (seen.size() >= kMostRemembered) seen.clear();
    // The path is normalised, so /a/./b and /a/b count as one folder. It is recorded under the
    // lock, but the scan runs outside it, so a slow folder does not hold up other threads.
    if (!seen.insert(path.lexically_normal().string()).second) return;
  }
  remove_stale_in(folder, stale_after);
}

}  // namespace korvelt
