/*
 * Picks the application's data folder from the environment, creates it, and tightens the mode of
 * single files. A set KORVELT_DATA_DIR wins, then XDG_DATA_HOME, then the home folder. The
 * functions share no state; the folder has to exist before make_private_file can create a file in
 * it.
 */
#include "storage/data_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/build_config.h"
#include "base/logger.h"
#include "storage/log_targets.h"

namespace korvelt {

namespace {

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so an empty HOME falls through to the password database.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = environment_path("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> resolve_app_data_dir() {
  // Used as given: /srv/k stays /srv/k, while an XDG_DATA_HOME of /srv/k gets the application
  // identifier appended.
  if (auto overridden = environment_path("KORVELT_DATA_DIR")) return *overridden;
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (auto xdg = environment_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
    return *xdg / build::kAppIdentifier;
  }
  if (auto home = home_folder()) return *home / ".local" / "share" / build::kAppIdentifier;
  return fail(AppError::setup("The application data directory is unavailable."));
}

Result<void> ensure_app_data_dir(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  // The folder holds the user's hosts and history: only its owner may look inside.
  if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = std::error_code(errno, std::generic_category());
  }
  // EEXIST was accepted above without knowing what exists, so this check is what rejects a plain
  // file of that name.
  if (error || !std::filesystem::is_directory(folder, error)) {
    return fail(AppError::setup("The application data directory could not be created."));
  }
  return {};
}

void make_private_file(const std::filesystem::path& file, bool create) {
  // O_NOFOLLOW makes open fail when the file itself is a symbolic link, so the link's target keeps
  // its mode.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0) return;  // missing, or not a file: whoever opens it next reports that
  // The mode given to open applies just to a file it creates; an existing one needs fchmod.
  if (::fchmod(fd, 0600) != 0) {
    log::warn(log::target::kStorage, "could not make a data file private", {{"error", std::strerror(errno)}});
  }
  ::close(fd);
}

}  // namespace korvelt
