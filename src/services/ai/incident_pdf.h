#pragma once
// An incident report's Markdown printed as a PDF: one line of the Markdown per line of an
// A4 page, Helvetica 10 pt from 15 mm left and 280 mm up, 5 mm apart, 53 lines a page,
// lines longer than 110 bytes cut with "…"; the marks of the Markdown are printed as
// they are. The document is built in memory, then written in one go; blocking, safe
// from any thread.

#include <string_view>

#include "base/app_error.h"

namespace korvelt::ai {

// VALIDATION for a blank path or one that does not end in ".pdf" (any case); SETUP when
// the file cannot be created or written.
Result<void> export_incident_pdf(std::string_view path, std::string_view markdown);

}  // namespace korvelt::ai
