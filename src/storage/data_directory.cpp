#include "storage/data_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/build_config.h"

namespace korvelt {

namespace {

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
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
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    return fail(AppError::setup("The application data directory could not be created."));
  }
  return {};
}

}  // namespace korvelt
