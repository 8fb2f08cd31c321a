#pragma once
// Where incident reports are saved: the `incident-reports` folder of the data folder,
// under a name made from the caller's by keeping only ASCII letters, digits, "-", "_" and
// "." (so a name can never leave that folder), or a path the user chose in the save
// dialog. Files are created or overwritten, never read back. Blocking; safe from any
// thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt::ai {

// Every character other than an ASCII letter, digit, "-", "_" or "." becomes one "-".
std::string sanitize_report_filename(std::string_view name);

// The trimmed, sanitized name with `extension` (".md", ".pdf") appended unless it already
// ends with it in any case; VALIDATION "Filename is required." for a blank name.
Result<std::string> report_file_name(std::string_view filename, std::string_view extension);

// The folder, created with its parents when missing (SETUP when that fails).
Result<std::filesystem::path> incident_reports_folder(const std::filesystem::path& data_dir);

// The Markdown written unchanged to `file`, whose folder must exist; SETUP with
// `failure_prefix` and the system's text when that fails.
Result<void> write_report_markdown(const std::filesystem::path& file, std::string_view markdown,
                                   std::string_view failure_prefix);

}  // namespace korvelt::ai
