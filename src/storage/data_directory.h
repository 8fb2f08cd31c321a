#pragma once
// Where the application keeps its data on this machine: KORVELT_DATA_DIR when set, else
// $XDG_DATA_HOME/com.korveltterminal.desktop, else ~/.local/share/com.korveltterminal.desktop.
// Reads the environment; call it at start-up, not while other threads change it.

#include <filesystem>

#include "base/app_error.h"

namespace korvelt {

// SETUP "The application data directory is unavailable." when no home folder is known.
Result<std::filesystem::path> resolve_app_data_dir();

// Creates the folder (mode 0700) and its missing parents; SETUP "The application data
// directory could not be created." when that fails or something other than a folder
// stands in the way. A folder that exists keeps its mode.
Result<void> ensure_app_data_dir(const std::filesystem::path& folder);

// Takes group and other access away from `file` (mode 0600), creating it empty first when
// `create` is set. Anything that is not a regular file of ours is left for its opener to
// report.
void make_private_file(const std::filesystem::path& file, bool create);

}  // namespace korvelt
