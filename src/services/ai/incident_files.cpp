/*
 * Makes the name and the folder of a saved report and writes its Markdown. The steps are
 * independent: the caller joins the name and the folder into the path that write_report_markdown
 * takes.
 */
#include "services/ai/incident_files.h"

#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "base/whole_file.h"

namespace korvelt::ai {

namespace {

bool kept_in_name(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

std::string sanitize_report_filename(std::string_view name) {
  std::string out;
  // Goes by code point, not byte, so a two-byte "é" gives one dash: "db é.md" becomes "db--.md".
  // The cast loses nothing, since the characters kept are all ASCII.
  for (const char32_t c : utf8_code_points(name)) out += kept_in_name(c) ? static_cast<char>(c) : '-';
  return out;
}

Result<std::string> report_file_name(std::string_view filename, std::string_view extension) {
  // Trimmed before replacing; otherwise a name of spaces would turn into dashes and pass the check
  // for an empty one.
  const std::string trimmed = trim_text(filename);
  if (trimmed.empty()) return fail(AppError::validation("Filename is required."));
  std::string name = sanitize_report_filename(trimmed);
  // "Report.MD" stays as it is for ".md", while "report" becomes "report.md".
  if (!ascii_lower(name).ends_with(ascii_lower(extension))) name += ascii_lower(extension);
  return name;
}

Result<std::filesystem::path> incident_reports_folder(const std::filesystem::path& data_dir) {
  const auto folder = data_dir / "incident-reports";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(AppError::setup("Could not create incident reports folder: " + error.message()));
  return folder;
}

Result<void> write_report_markdown(const std::filesystem::path& file, std::string_view markdown,
                                   std::string_view failure_prefix) {
  if (auto written = write_whole_file(file, markdown); !written) {
    return fail(AppError::setup(std::string(failure_prefix) + written.error().reason));
  }
  return {};
}

}  // namespace korvelt::ai
