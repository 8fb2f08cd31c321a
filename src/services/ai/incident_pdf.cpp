/*
 * Lays out Markdown line by line in a PDF held in memory, then writes the file. The path is
 * checked before any layout, and the height of the current line is the only layout state: it falls
 * with each line and returns to the top on a new page.
 */
#include "services/ai/incident_pdf.h"

#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "base/whole_file.h"
#include "services/ai/pdf_writer.h"
#include "services/ai/scrollback.h"

namespace korvelt::ai {

namespace {

constexpr double kLeftMm = 15;
constexpr double kTopBaselineMm = 280;
constexpr double kLineStepMm = 5;
constexpr double kLowestBaselineMm = 20;
constexpr double kFontPoints = 10;
constexpr std::size_t kLongestLineBytes = 110;

std::string printed_line(std::string_view line) {
  if (line.size() <= kLongestLineBytes) return std::string(line);
  // Cuts at or before byte 110 so that no character is split; the ellipsis is added on top of that
  // length.
  return std::string(line.substr(0, utf8_floor_boundary(line, kLongestLineBytes))) + "\u2026";
}

// The length check must come first: size() - 4 would wrap around for a shorter path.
bool ends_with_pdf(std::string_view path) { return path.size() >= 4 && ascii_lower(path.substr(path.size() - 4)) == ".pdf"; }

}  // namespace

Result<void> export_incident_pdf(std::string_view path_text, std::string_view markdown) {
  const std::string path = trim_text(path_text);
  if (path.empty()) return fail(AppError::validation("PDF path is required."));
  if (!ends_with_pdf(path)) return fail(AppError::validation("PDF export path must end with .pdf"));
  pdf::TextDocument document("Korvelt Incident Report", "Layer 1");
  double y = kTopBaselineMm;
  for (const auto line : text_lines(markdown)) {
    if (y < kLowestBaselineMm) {
      document.add_page("Layer");
      y = kTopBaselineMm;
    }
    document.add_text(kLeftMm, y, kFontPoints, printed_line(line));
    y -= kLineStepMm;
  }
  auto written = write_whole_file(path, document.serialize());
  if (!written) {
    const auto& failure = written.error();
    return fail(AppError::setup((failure.opening ? "Could not create PDF file: " : "Could not write PDF: ") + failure.reason));
  }
  return {};
}

}  // namespace korvelt::ai
