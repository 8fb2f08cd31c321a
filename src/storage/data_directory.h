#pragma once
// Where the application keeps its data on this machine: KORVELT_DATA_DIR when set, else
// $XDG_DATA_HOME/com.korveltterminal.desktop, else ~/.local/share/com.korveltterminal.desktop.
// Reads the environment; call it at start-up, not while other threads change it.

#include <filesystem>

#include "app/app_error.h"

namespace korvelt {

// SETUP "The application data directory is unavailable." when no home folder is known.
Result<std::filesystem::path> resolve_app_data_dir();

// Creates the folder and its missing parents; SETUP "The application data directory could
// not be created." when that fails or something other than a folder stands in the way.
Result<void> ensure_app_data_dir(const std::filesystem::path& folder);

}  // namespace korvelt
