#pragma once
// The path and name rules shared by every file operation: how a local path text becomes
// the path used, how remote paths are normalised and joined, which names are accepted
// from the user and from servers.
// Pure functions (home_dir reads the environment); safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt {

// HOME, else USERPROFILE, else "/" (empty values count as unset).
std::filesystem::path home_dir();

// Trimmed; empty or "~" is the home folder; NUL is refused with "That path is not
// allowed."; an absolute path is kept; anything else is joined onto the home folder.
Result<std::filesystem::path> resolve_local_path(std::string_view text);

// The path as UTF-8 text, each byte that begins no character replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Trimmed; empty becomes "/"; nothing else changes.
std::string normalize_remote_path(std::string_view text);

// parent + name, with one "/" between them unless the parent already ends in "/".
std::string join_remote_path(std::string_view parent, std::string_view name);

// The trimmed name, or VALIDATION "That file name is not allowed." for an empty name,
// ".", "..", or one that holds "/", "\" or NUL.
Result<std::string> validate_file_name(std::string_view name);

// A name that a server listed may become a local file name: not empty, no longer than a
// file name may be here (NAME_MAX bytes), not "." or "..", and free of "/", "\", NUL, CR
// and LF. Taken as listed, never trimmed.
bool is_safe_listed_name(std::string_view name);

// folder / name, but only for a safe listed name whose result stays inside the folder.
bool join_listed_name(const std::filesystem::path& folder, std::string_view name, std::filesystem::path& out);

// A remote name that is not UTF-8 reaches the page with U+FFFD in its place and cannot be
// named back to the server: a path that holds U+FFFD and that the server says is not
// there is answered with VALIDATION "{path} has a name that is not UTF-8 text on the
// server. Rename it there to copy or delete it.".
bool may_be_unreadable_remote_name(std::string_view path);
AppError unreadable_remote_name(std::string_view path);

}  // namespace korvelt
