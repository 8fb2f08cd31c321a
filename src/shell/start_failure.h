#pragma once
// How a start-up that cannot go on reaches the user: a plain dialog (a program started
// from the desktop has no terminal to read) and the same sentence on standard error.
// Main thread only, after gtk_init.

#include <string_view>

namespace korvelt::shell {

// Returns once the user has closed the dialog.
void report_start_failure(std::string_view sentence);

}  // namespace korvelt::shell
